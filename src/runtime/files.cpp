#include "runtime/files.h"

// The file calls that are the same on every system, built from the ones that differ.

namespace taotu::runtime
{

bool FolderEnsure(std::string_view path, int* failure)
{
    int error = 0;
    if (FolderCreate(path, &error) || FolderExists(path))
        return true;
    if (failure)
        *failure = error;
    return false;
}

FileStreamWriter::~FileStreamWriter()
{
    discard();
}

bool FileWriteAll(std::string_view path, std::initializer_list<std::string_view> blocks,
                  int* failure)
{
    FileStreamWriter file(path);
    for (std::string_view block : blocks)
        if (!file.write(block))
            break;
    if (file.commit())
        return true;
    if (failure)
        *failure = file.error();
    return false;
}

} // namespace taotu::runtime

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

} // namespace taotu::runtime

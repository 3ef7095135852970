#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "batch/outcome.h"
#include "package/item_record.h"
#include "package/package_format.h"
#include "runtime/clock.h"
#include "runtime/text.h"

// The CSV data package export of item pages: one package per item in its folder, or one combined
// package per batch in the batch folder, each with a folder of ".tbi" pictures beside it.

namespace taotu::app
{
class MainWindowModel;
}

namespace taotu::package
{

// The export's own steps, as the status line names them.
enum class ExportStep { Exporting, RemovingLinks, AnalysingPictures };

// One item run as the export sees it: what it reads of the run, and the services the run offers
// for fetching and for pictures (logged, counted and written the way every picture of the run is).
struct ItemRun {
    int line = 0; // the item's place in the list, 1-based
    std::string_view address;
    std::string_view pageText; // the page with every ")" turned into a double quote
    std::string_view itemId;
    std::string_view title;
    std::string_view batchPath; // ends with a separator
    std::string_view itemPath;  // ends with a separator
    GbkText packageFolder;      // set by prepareItem; ends with a separator; empty for none
    // The item's data object (UTF-8 JSON) and the name of the reader's row that found it; empty
    // for an item read from its page alone.
    std::string_view dataObjectJson;
    std::string_view dataObjectGeneration;
    // The item's description as its description step left it (empty when it has none).
    GbkText description;

    // One note of the record for the item's log (given without its line end).
    std::function<void(std::string_view line)> log;
    // The step begins: the line's status says so.
    std::function<void(ExportStep step)> showStep;
    // The description as the export made it (its links removed): the window's mirror of it.
    std::function<void(std::string_view description)> showDescription;
    // A page or script: whatever body arrives; a failed fetch is logged and counted by the run.
    std::function<ByteBlock(std::string_view address)> fetch;
    // Fetches pictures (address, path) into their paths, as many at once as the fetch settings
    // allow; each is written and counted only when its fetch succeeds, failures are logged in
    // the given order. Of pictures planned under one path the first that succeeds is kept.
    struct Picture {
        GbkText address;
        GbkText path;
    };
    std::function<void(const std::vector<Picture>& pictures)> savePictures;
    // Makes a folder (without its trailing separator) unless it is there; one that cannot be made
    // is reported by the run, once. False when it is not there.
    std::function<bool(std::string_view folder)> makeFolder;
    // Blocks until the item's turn has come, so that the combined package takes its records in
    // list order; false when no turn will come (the batch is going away): nothing is exported.
    std::function<bool()> waitForTurn;
    // Writes one of the item's files; a failed write is reported by the run. False when it failed.
    std::function<bool(std::string_view path, std::string_view bytes)> writeFile;
    // Appends to a file, making it when missing; a failure is reported as writeFile's are.
    std::function<bool(std::string_view path, std::string_view bytes)> appendFile;
};

class PackageExporter
{
  public:
    using Clock = std::function<runtime::LocalDateTime()>;

    // Reads the package options from the model at the moment each step needs them; the
    // description comes with the item. The clock stamps the records' list and modified times.
    explicit PackageExporter(app::MainWindowModel& model, Clock clock = runtime::LocalNow);

    // At every batch start: the combined package starts empty.
    void startBatch();
    // A stopped batch goes on from line fromLine: the combined package keeps the records of the
    // items before it.
    void continueBatch(int fromLine);
    // At the batch's end, stopped or not: the combined package is written whole from its
    // records, and its journal goes unless the batch may go on.
    // The package that could not be written, as the batch's outcome; none when all went well.
    std::optional<batch::Outcome> endBatch(bool mayContinue = false);
    // Before any picture of the item is fetched: names and makes the item's package folder.
    void prepareItem(ItemRun& item);
    // At the end of the description step: builds the item's record, saves its package pictures
    // and writes the package file.
    void exportItem(ItemRun& item);

  private:
    // The record of an item read from its data object, in place of the page's.
    void exportObjectItem(ItemRun& item, const GbkText& description);
    void savePackagePictures(ItemRun& item, const std::vector<PackagePicture>& pictures);
    static void keepOnlyStoredPictures(const ItemRun& item, RecordFields& fields);
    void writePackage(const ItemRun& item, std::string_view record);
    void writeCombined(const ItemRun& item, std::string_view record);

    app::MainWindowModel& m_model;
    Clock m_clock;
    CombinedPackage m_combined;
    // The combined package could not be written when its first record came, and that item's line
    // told so: the batch's end does not tell it again.
    bool m_toldUnwritable = false;
};

} // namespace taotu::package

#include "lines/item_worker.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "item/sign_in_page.h"
#include "lines/item_archive.h"
#include "lines/item_steps.h"
#include "lines/package_export.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/web.h"
#include "sites/sites.h"

namespace taotu::item
{

using app::Control;
using app::Option;
using namespace runtime;

namespace
{

WebResult fetchLogged(ItemJob& job, std::string_view address, const WebRequestOptions& options);

void report(ItemJob& job, batch::OutcomeKind kind, std::string_view subject,
            batch::ParseCause parse = {})
{
    batch::Outcome o;
    o.kind = kind;
    o.line = batch::LineKind::Item;
    o.subject = GbkText(subject);
    o.parse = std::move(parse);
    job.report(o);
}

void startUpDisplay(ItemJob& job)
{
    batch::LineOutput& out = job.out();
    out.began(batch::LineKind::Item);
    out.step(batch::Step::Analysing);
    out.setProgress(1);
    job.newFileCount = 0;
}

// A saved page is read from disk; it names its own address, against which its relative
// addresses are resolved. One log line when it cannot be read, and the item ends there.
bool readSavedPage(ItemJob& job, std::string_view path)
{
    const ByteBlock bytes = FileReadAll(path);
    if (bytes.empty()) {
        report(job, batch::OutcomeKind::SavedPageUnreadable, path);
        return false;
    }
    job.pageBytes = pageTextOf(bytes, "");
    job.pageCharset = CharsetDeclaration(bytes, "");
    job.pageArrived = bytes;
    job.pageAddress = canonicalAddress(job.pageBytes).value_or(GbkText());
    if (!job.pageAddress.empty())
        job.pageBytes = withRootRelativeAddresses(job.pageBytes, job.pageAddress);
    return true;
}

// False when the page is a sign-in or check page: the batch stops there, since every item after
// it would get the same page, and the pictures of a login page are nobody's.
bool fetchPage(ItemJob& job)
{
    // Whatever body arrives is the page: an error page is searched like any other. Item pages
    // come at a person's pace.
    WebRequestOptions page;
    page.paceGroup = sites::paceGroupOf(job.address);
    WebResult fetched = fetchResultForItem(job, job.address, page);
    job.pageBytes = pageTextOf(fetched.body, fetched.contentType);
    job.pageCharset = CharsetDeclaration(fetched.body, fetched.contentType);
    job.pageAddress = job.address;
    if (IsSignInPage(fetched.finalAddress, fetched.body)) {
        report(job, batch::OutcomeKind::SignInRequired, job.address);
        job.context.requestStopAt(batch::StopReason::SignInRequired, job.address);
        return false;
    }
    job.pageArrived = std::move(fetched.body);
    job.pageContentType = std::move(fetched.contentType);
    return true;
}

void finishPage(ItemJob& job)
{
    // A url( ) address then ends in a double quote and the harvest catches it like a quoted one.
    job.pageText = TxtReplace(job.pageBytes, ")", "\"");
}

// A page drawn from a data object is read by its meaning; one that carries an object the table
// cannot read falls back to the page harvest, and the log says why.
void readDataObject(ItemJob& job)
{
    // The object is UTF-8 JSON: read from the page as it arrived, never from its GBK text, which
    // has lost what GBK cannot hold.
    DataObjectReading reading =
        readPageDataObject(PageBytesToUtf8(job.pageArrived, job.pageContentType));
    job.pageArrived.clear();
    job.pageArrived.shrink_to_fit();
    if (reading.status == DataObjectStatus::Found) {
        job.dataObject = std::move(reading.item);
        return;
    }
    if (reading.status != DataObjectStatus::Absent) {
        batch::Note note{batch::NoteKind::DataObjectUnusable, {}, {}, std::move(reading.cause)};
        job.out().send(std::move(note));
    }
}

// A saved data object or API answer stands in for the page. False when the line holds no item;
// it then gets one log line and the item ends.
bool readSavedJson(ItemJob& job)
{
    const ByteBlock bytes = FileReadAll(job.savedJsonPath);
    DataObjectReading reading = readSavedDataObject(bytes);
    if (reading.status == DataObjectStatus::Found) {
        job.dataObject = std::move(reading.item);
        return true;
    }
    // The description answer the line before it has already taken.
    if (reading.status != DataObjectStatus::FailedAnswer && readDescriptionAnswer(bytes).found) {
        job.out().note(batch::NoteKind::SavedDescriptionUsed, job.address);
        return false;
    }
    batch::ParseCause cause = std::move(reading.cause);
    if (bytes.empty())
        cause = {batch::ParseReason::Empty, {}, {}};
    report(job, batch::OutcomeKind::SavedObjectNotItem, job.address, std::move(cause));
    return false;
}

// An item of a site with an API, read through that API: its data object stands in for the
// page. False when the item ends here (the failure is logged, or the batch stops).
bool readThroughApi(ItemJob& job, const std::string& itemId)
{
    job.api->beginItem(job.context.fetchRequest().cancel);
    if (job.context.stopRequested())
        return false;
    const MtopCall call = itemDataCall(itemId);
    std::optional<ByteBlock> answer = callMarketplaceApi(job, call);
    if (!answer)
        return false;
    DataObjectReading reading = readSavedDataObject(*answer);
    if (reading.status != DataObjectStatus::Found) {
        reading.cause.where = GbkText(call.api);
        report(job, batch::OutcomeKind::ApiAnswerFailed, job.address, std::move(reading.cause));
        return false;
    }
    job.dataObject = std::move(reading.item);
    job.pageAddress = job.address;
    return true;
}

void takeTitle(ItemJob& job)
{
    // The data object's title is the item's own; the page's <title> of a modern page may be
    // a generic one.
    std::optional<GbkText> raw = job.dataObject && !job.dataObject->title.empty()
                                     ? std::optional<GbkText>(job.dataObject->title)
                                     : rawTitle(job.pageText);
    if (!raw)
        return;
    job.title = cleanTitle(*raw);
    if (job.out().checked(Option::ShowItemTitle))
        job.folderName = TxtJoin(job.folderName, "_", SafePathComponent(job.title));
}

// The item is over: who it was and whether every picture it named is on disk.
void finishItem(ItemJob& job)
{
    batch::ItemFinished finished;
    const sites::Site* site =
        job.dataObject && job.dataObject->site != nullptr
            ? job.dataObject->site
            : sites::siteOfAddress(job.pageAddress.empty() ? job.address : job.pageAddress);
    if (site != nullptr)
        finished.marketplace = GbkText(site->name);
    finished.itemId = !job.itemId.empty() ? job.itemId
                      : job.dataObject    ? job.dataObject->itemId
                                          : GbkText();
    finished.title = job.title;
    finished.folder = job.itemPath;
    finished.pictures = job.picturesNamed;
    finished.everyPictureLanded =
        job.ranWhole && job.picturesMissing == 0 && !job.context.stopRequested();
    job.out().send(std::move(finished));
}

void runItem(ItemJob& job)
{
    batch::LineOutput& model = job.out();

    startUpDisplay(job);

    job.address = job.run.text();
    job.savedJsonPath = savedJsonPath(job.address);
    const GbkText savedPage = job.savedJsonPath.empty() ? savedPagePath(job.address) : GbkText();
    // An item on the web is looked up by its address before anything is asked of the
    // marketplace; a saved page or object by what it says once read from disk.
    job.archiveKey = archiveKeyOfAddress(job.address);
    if (skipIfArchived(job))
        return;
    if (!job.savedJsonPath.empty() && !readSavedJson(job))
        return;
    if (!savedPage.empty() && !readSavedPage(job, savedPage))
        return;
    if (job.archiveKey.empty() && job.dataObject)
        job.archiveKey = archiveKeyOf(job.dataObject->site, job.dataObject->itemId);
    else if (job.archiveKey.empty() && !savedPage.empty())
        job.archiveKey =
            archiveKeyOf(sites::siteOfAddress(job.pageAddress), itemIdOfPage(job.pageBytes));
    if (skipIfArchived(job))
        return;
    const std::string apiId = job.api != nullptr && job.savedJsonPath.empty() && savedPage.empty()
                                  ? apiItemId(job.address)
                                  : std::string();
    if (!apiId.empty() && !readThroughApi(job, apiId))
        return;
    if (model.checked(Option::SmartFolders)) {
        // A saved file's name says nothing; the item number is the one its page or object names.
        GbkText named = job.address;
        if (!job.savedJsonPath.empty() || !savedPage.empty()) {
            GbkText id =
                !job.savedJsonPath.empty() ? job.dataObject->itemId : itemIdOfPage(job.pageBytes);
            named = id.empty() ? GbkText() : TxtJoin("id=", id);
        }
        ItemNaming naming = itemFolderName(named, LocalNow(), app::texts().itemFolderSuffix);
        job.folderName = naming.folderName;
        job.itemId = naming.itemId;
    }

    if (job.savedJsonPath.empty() && apiId.empty()) {
        if (savedPage.empty() && !fetchPage(job))
            return;
        readDataObject(job);
    }
    finishPage(job);
    if (!job.folderName.empty())
        takeTitle(job);
    // A long title would make a folder name the file system refuses.
    job.folderName = FitName(job.folderName);
    for (const RegexMatch& match : harvestAddressMatches(job.pageText)) {
        job.pageMatches.push_back(RegexMatchText(match, job.pageText));
        job.pageMatchOffsets.push_back(match.offset);
    }

    ItemPaths paths =
        itemFolderPath(model.saveFolder(), job.context.batchFolderName(), job.folderName);
    job.batchPath = paths.batchPath;
    job.itemPath = paths.itemPath;
    // An item started ahead that would write where the item before it writes waits for its turn.
    job.run.claimFolder(job.itemPath);

    if (job.packageExport)
        job.packageExport->prepareItem(job);

    // With many transfers at once the steps run side by side. Without item folders every step
    // names its files in the batch folder, where one step's name may be another's: they run in
    // turn, as with one transfer at a time.
    if (job.context.fetchSettings().jobs > 1 && !job.folderName.empty()) {
        runStepsAtOnce(job);
    } else {
        if (model.checked(Option::DownloadMainImages))
            saveMainPictures(job);
        if (model.checked(Option::DownloadDetailImages))
            saveDescriptionPictures(job);
        if (model.checked(Option::DownloadOtherImages))
            saveStyleSheetPictures(job);
        if (model.checked(Option::DownloadVideo))
            saveMainVideo(job);
    }
    job.ranWhole = true;
}

// An item page on the web, as the next line of the list may be: no picture, package, saved page
// or saved object.
bool fetchableAhead(std::string_view line)
{
    for (std::string_view ending : {".jpg", ".gif", ".png", "_.webp", ".csv"})
        if (line.ends_with(ending))
            return false;
    return TxtFind(line, "://") >= 1 && savedJsonPath(line).empty() && savedPagePath(line).empty();
}

void runItemWorker(const batch::BatchContext& context, batch::LineRun& run,
                   const ItemServices& services,
                   const std::vector<ItemEndSubscriber*>& atItemEnd = {})
{
    try {
        ItemJob job(context, run);
        job.packageExport = services.packageExport;
        job.api = services.api;
        job.archive =
            services.archive != nullptr && services.archive->isOpen() ? services.archive : nullptr;
        try {
            runItem(job);
        } catch (...) {
            finishItem(job);
            throw;
        }
        finishItem(job);
        tellItemEnded(job, atItemEnd);
    } catch (const std::exception& e) {
        // The item is logged and counted as failed; the batch moves on with the next line.
        context.reportLineFault(run, e.what());
    }
}

} // namespace

void ItemJob::report(const batch::Outcome& outcome) const
{
    if (stepOutput != nullptr)
        stepOutput->show(outcome);
    else
        context.report(run, outcome);
}

GbkText ItemJob::statusText(std::string_view step) const
{
    return TxtJoin(app::texts().statusOpen, run.progressText(), step);
}

void ItemWorker(const batch::BatchContext& context, batch::LineRun& run)
{
    runItemWorker(context, run, {});
}

void setItemWorker(batch::BatchDriver& driver, ItemServices services)
{
    // The item's exports name its files and come first; the archive records what has landed,
    // the exports' own files included.
    auto recorder = std::make_shared<ArchiveRecorder>(services.archive);
    std::vector<ItemEndSubscriber*> atItemEnd;
    if (services.packageExport != nullptr)
        atItemEnd.push_back(services.packageExport);
    if (services.archive != nullptr)
        atItemEnd.push_back(recorder.get());
    atItemEnd.insert(atItemEnd.end(), services.atItemEnd.begin(), services.atItemEnd.end());
    driver.setItemWorker(
        [services, recorder, atItemEnd](const batch::BatchContext& context, batch::LineRun& run) {
            runItemWorker(context, run, services, atItemEnd);
        },
        // With many transfers at once, the next item's page, description and pictures come in
        // while this item's pictures download. Items read through the API take one call at a
        // time; one transfer at a time runs every line in its turn.
        [services, &driver](std::string_view line) {
            return services.api == nullptr && driver.webSession().fetchSettings().jobs > 1 &&
                   fetchableAhead(line);
        });
}

std::optional<ByteBlock> callMarketplaceApi(ItemJob& job, const MtopCall& call)
{
    // An API call comes at the pace of the marketplace's item pages, beside the API's own pause.
    WebRequestOptions browser{.referer = apiReferer(job.address)};
    browser.paceGroup = sites::paceGroupOf(job.address);
    MarketplaceApi::Result result = job.api->call(call, job.context.fetchRequest(browser));
    if (result.verdict == MtopVerdict::Success)
        return std::move(result.body);
    // A call cut off by a stop is no failure of the item.
    if (result.transfer.failure == WebFailure::Cancelled)
        return std::nullopt;
    const bool blocked = result.verdict == MtopVerdict::Blocked;
    batch::Outcome o;
    o.kind = blocked ? batch::OutcomeKind::ApiCheckRequired : batch::OutcomeKind::ApiAnswerFailed;
    o.line = batch::LineKind::Item;
    o.subject = job.address;
    o.parse = {batch::ParseReason::AnswerFailed, GbkText(call.api), {}};
    // Without an answer, the reason is the transfer's, as for any fetch; else the answer's ret.
    if (result.transfer.failure != WebFailure::None && !blocked) {
        o.failure = result.transfer.failure;
        o.status = static_cast<int>(result.transfer.status);
        o.limit = result.transfer.limit;
    } else {
        o.parse.detail = Utf8ToGbkReplacing(result.ret).text;
    }
    job.report(o);
    // Never an attempt to pass the check: the user does that in a browser, where the marketplace
    // sees a person, and exports the cookies again.
    if (blocked)
        job.context.requestStopAt(batch::StopReason::CheckRequired, job.address);
    return std::nullopt;
}

namespace
{

void logWriteFailure(ItemJob& job, std::string_view path, int error)
{
    batch::Outcome o;
    o.kind = batch::OutcomeKind::WriteFailed;
    o.subject = GbkText(path);
    o.path = GbkText(path);
    o.error = error;
    job.report(o);
}

// Fetches a page, description or style sheet; a failure is logged with its reason and counted.
// Nothing is fetched once the batch is stopping, and a stopped transfer is no failure.
WebResult fetchLogged(ItemJob& job, std::string_view address, const WebRequestOptions& options = {})
{
    if (job.context.stopRequested())
        return {};
    WebRequestOptions request = job.context.fetchRequest(options);
    request.kind = WebKind::Page;
    WebResult fetched = WebGet(address, request);
    if (!fetched.ok && fetched.failure != WebFailure::Cancelled) {
        batch::Outcome o;
        o.kind = batch::OutcomeKind::FetchFailed;
        o.subject = GbkText(address);
        o.failure = fetched.failure;
        o.status = static_cast<int>(fetched.status);
        o.tries = fetched.tries;
        o.limit = fetched.limit;
        job.report(o);
    }
    return fetched;
}

} // namespace

ByteBlock fetchForItem(ItemJob& job, std::string_view address, const WebRequestOptions& options)
{
    return std::move(fetchLogged(job, address, options).body);
}

WebResult fetchResultForItem(ItemJob& job, std::string_view address,
                             const WebRequestOptions& options)
{
    return fetchLogged(job, address, options);
}

bool writeItemFile(ItemJob& job, std::string_view path,
                   std::initializer_list<std::string_view> blocks)
{
    int error = 0;
    if (FileWriteAll(path, blocks, &error))
        return true;
    logWriteFailure(job, path, error);
    return false;
}

bool appendItemFile(ItemJob& job, std::string_view path, std::string_view bytes)
{
    int error = 0;
    if (runtime::FileAppend(path, bytes, &error))
        return true;
    logWriteFailure(job, path, error);
    return false;
}

GbkText pageTextOf(std::string_view bytes, std::string_view contentType,
                   std::string_view inheritedCharset)
{
    return withAbsoluteAddresses(PageBytesToGbk(bytes, contentType, inheritedCharset));
}

GbkText fetchTextForItem(ItemJob& job, std::string_view address, std::string_view inheritedCharset)
{
    const WebResult fetched = fetchLogged(job, address);
    return pageTextOf(fetched.body, fetched.contentType, inheritedCharset);
}

GbkText savedPagePath(std::string_view line)
{
    constexpr std::string_view kFileScheme = "file://";
    if (line.rfind(kFileScheme, 0) == 0) {
        std::string_view rest = line.substr(kFileScheme.size());
        // "file://localhost/…" and "file:///…" both name a local path.
        if (rest.rfind("localhost/", 0) == 0)
            rest.remove_prefix(9);
        if (rest.empty() || rest.front() != '/')
            return {};
        // The address is percent-encoded UTF-8; the path is GBK like every other.
        std::string decoded;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '%' && i + 2 < rest.size() &&
                std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
                decoded.push_back(
                    static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                decoded.push_back(rest[i]);
            }
        }
        return Utf8ToGbk(decoded).value_or(BinToTxt(decoded));
    }
    if (line.find("://") != std::string_view::npos)
        return {};
    const GbkText lower = TxtReplace(TxtReplace(GbkText(line), ".HTML", ".html"), ".HTM", ".htm");
    if (TxtRight(lower, 5) == ".html" || TxtRight(lower, 4) == ".htm")
        return GbkText(line);
    return {};
}

GbkText savedJsonPath(std::string_view line)
{
    if (line.starts_with("file://")) {
        GbkText path = savedPagePath(line);
        return TxtRight(TxtReplace(path, ".JSON", ".json"), 5) == ".json" ? path : GbkText();
    }
    if (TxtFind(line, "://") >= 1)
        return {};
    GbkText lower = TxtReplace(line, ".JSON", ".json");
    return TxtRight(lower, 5) == ".json" && TxtLength(line) > 5 ? GbkText(line) : GbkText();
}

GbkText savedDescriptionAnswer(const ItemJob& job)
{
    if (const std::optional<GbkText> following = job.context.listLine(job.run.line() + 1)) {
        GbkText next = savedJsonPath(*following);
        if (!next.empty() && readDescriptionAnswer(FileReadAll(next)).found)
            return next;
    }
    if (!job.savedJsonPath.empty() && job.dataObject && !job.dataObject->itemId.empty()) {
        const std::size_t cut = job.savedJsonPath.rfind(kPathSeparator);
        const GbkText folder =
            cut == GbkText::npos ? GbkText() : job.savedJsonPath.substr(0, cut + 1);
        GbkText beside = TxtJoin(folder, job.dataObject->itemId, ".desc.json");
        if (readDescriptionAnswer(FileReadAll(beside)).found)
            return beside;
    }
    return {};
}

bool makeItemFolder(ItemJob& job, std::string_view folder)
{
    int error = 0;
    if (FolderEnsure(folder, &error))
        return true;
    GbkText made(folder);
    if (std::find(job.unmadeFolders.begin(), job.unmadeFolders.end(), made) !=
        job.unmadeFolders.end())
        return false;
    job.unmadeFolders.push_back(made);
    batch::Outcome o;
    o.kind = batch::OutcomeKind::FolderFailed;
    o.subject = made;
    o.error = error;
    job.report(o);
    return false;
}

GbkText pictureFolder(ItemJob& job, std::string_view itemPath, std::string_view subfolder)
{
    if (job.folderName.empty())
        return GbkText(itemPath);
    GbkText folder = FolderPrefix(PathJoin(itemPath, subfolder));
    // The subfolder is not tried inside an item folder that could not be made.
    if (makeItemFolder(job, WithoutTrailingSeparator(itemPath)))
        makeItemFolder(job, WithoutTrailingSeparator(folder));
    return folder;
}

} // namespace taotu::item

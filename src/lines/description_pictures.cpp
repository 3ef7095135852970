#include <algorithm>
#include <map>
#include <vector>

#include "app/main_window_model.h"
#include "app/text_catalogue.h"
#include "batch/batch_driver.h"
#include "batch/picture_fetch.h"
#include "item/item_parsers.h"
#include "item/page_forms.h"
#include "lines/item_worker.h"
#include "lines/package_export.h"
#include "runtime/files.h"
#include "runtime/web.h"

namespace taotu::item
{

using app::Control;
using app::Option;
using namespace runtime;

namespace
{

int progressAfter(DescriptionSource source)
{
    switch (source) {
    case DescriptionSource::DynamicScript:
        return 25;
    case DescriptionSource::DescUrl:
        return 50;
    case DescriptionSource::TfsUrl:
    case DescriptionSource::DataObject:
        return 70;
    }
    return 70;
}

// Saves the pictures of one description and writes the local description page. candidates are
// the addresses harvested from the description as it arrived, description its cleaned text.
void saveSourcePictures(ItemJob& job, DescriptionSource source, const TextList& candidates,
                        GbkText description, const GbkText& folder)
{
    batch::LineOutput& model = job.out();
    const GbkText pagePath = TxtJoin(folder, app::texts().descriptionPage);
    const bool ownFolder = !job.folderName.empty();
    job.description = description;
    model.showDescription(description);

    // A later source adds its rewrites to the page an earlier source or run wrote.
    if (source != DescriptionSource::DynamicScript && ownFolder && PathExists(pagePath))
        description = BinToTxt(FileReadAll(pagePath));

    int k = 0;
    int n = 1;
    if (source == DescriptionSource::TfsUrl)
        model.setProgress(60);

    struct Planned {
        GbkText address;
        GbkText name;
        std::size_t outcome; // which of the plan's outcomes tells how its file came out
    };
    std::vector<Planned> planned;
    // A description names one picture many times (a banner repeated, a module's sizes): the
    // first name stands for all of them, and its file for every place in the page.
    std::map<GbkText, std::size_t> firstOf;
    std::size_t plannedFiles = 0;
    PicturePlan plan(job);
    for (const GbkText& candidate : candidates) {
        GbkText address = stripQuotes(candidate);
        std::optional<GbkText> extension = pictureExtension(address);
        // A placeholder left where no lazy-load attribute named the real picture is no picture.
        if (!extension || isPlaceholder(address))
            continue;
        ++k;
        if (const auto first = firstOf.find(pictureKey(address)); first != firstOf.end()) {
            planned.push_back(
                {std::move(address), planned[first->second].name, planned[first->second].outcome});
            ++n;
            continue;
        }
        GbkText name = model.checked(Option::SmartFolders)
                           ? descriptionPictureName(source, k, n, *extension)
                           : batch::addressFileName(address);
        plan.add(address, folder, name);
        firstOf.emplace(pictureKey(address), planned.size());
        planned.push_back({std::move(address), std::move(name), plannedFiles++});
        ++n;
    }
    const std::vector<SaveOutcome> outcomes = plan.run();

    // A longer address first: one that begins with another (a picture and its thumbnail form)
    // would otherwise keep the other's rewrite with its own tail, a file that does not exist.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        if (outcomes[planned[i].outcome] == SaveOutcome::Stopped)
            break;
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return planned[a].address.size() > planned[b].address.size();
    });
    for (std::size_t i : order) {
        const Planned& picture = planned[i];
        const SaveOutcome outcome = outcomes[picture.outcome];
        // A picture that failed keeps its marketplace address in the page. In the item's own
        // folder a name belongs to one place in the description, so a name already there is this
        // picture from an earlier run, and the page points at it as at a fresh one.
        if ((outcome == SaveOutcome::Saved || outcome == SaveOutcome::Skipped ||
             outcome == SaveOutcome::Reused) &&
            ownFolder) {
            // The file may carry its format's extension instead of the planned name's.
            const GbkText planned = TxtJoin(folder, picture.name);
            const GbkText present = batch::PresentPicture(planned);
            GbkText url = LocalFileUrl(present.empty() ? planned : present);
            if (!url.empty())
                description = TxtReplace(description, picture.address, url);
        }
    }

    if (ownFolder) {
        writeItemFile(job, pagePath, {description});
        job.description = description;
        model.showDescription(description);
    }
}

// Every picture candidate of a description, in text order.
TextList descriptionCandidates(std::string_view text)
{
    TextList candidates;
    for (const GbkText& match : harvestAddresses(text))
        for (GbkText& address : addressesOfMatch(match))
            candidates.push_back(std::move(address));
    return candidates;
}

void runSource(ItemJob& job, DescriptionSource source, std::string_view descriptionAddress,
               const GbkText& folder)
{
    // A description that declares no charset is in its page's, as a script a page loads is.
    // A description saved from a browser, or served for its scripts, shows placeholders until
    // the real pictures load.
    const GbkText fetched =
        withLazyLoadedPictures(fetchTextForItem(job, descriptionAddress, job.pageCharset));
    saveSourcePictures(job, source, descriptionCandidates(fetched), cleanDescription(fetched),
                       folder);
}

// An answer that holds no description: a counted failure of the line, named by what was asked.
void reportUnreadable(ItemJob& job, std::string_view asked, batch::ParseCause cause)
{
    batch::Outcome unreadable;
    unreadable.kind = batch::OutcomeKind::DescriptionUnreadable;
    unreadable.subject = GbkText(asked);
    unreadable.parse = std::move(cause);
    job.report(unreadable);
}

// The description an answer carries, its addresses made whole, with its pictures.
void saveAnswerPictures(ItemJob& job, const DescriptionReading& answer, const GbkText& folder)
{
    const GbkText html = withLazyLoadedPictures(withAbsoluteAddresses(answer.html));
    saveSourcePictures(job, DescriptionSource::DataObject, descriptionCandidates(html), html,
                       folder);
}

// A modern page of a site with an API has its description served only through that API: the user
// may give the answer they saved from their browser, or, with their cookies, have the API asked.
void runSavedAnswerSource(ItemJob& job, const GbkText& folder)
{
    const GbkText path = savedDescriptionAnswer(job);
    const std::string apiId = job.api != nullptr ? apiItemId(job.address) : std::string();
    if (path.empty() && apiId.empty())
        return;
    DescriptionReading answer;
    if (!path.empty()) {
        answer = readDescriptionAnswer(FileReadAll(path));
    } else {
        const MtopCall call = descriptionCall(apiId);
        std::optional<ByteBlock> body = callMarketplaceApi(job, call);
        if (!body)
            return;
        answer = readDescriptionAnswer(*body);
        if (!answer.found) {
            reportUnreadable(job, call.api, std::move(answer.cause));
            return;
        }
    }
    saveAnswerPictures(job, answer, folder);
}

// The description the data object names comes as var offer_details={"content":"…"}, and only to
// a browser coming from the site's own pages: the site's row names the referer it wants.
void runDataObjectSource(ItemJob& job, std::string_view descriptionAddress, const GbkText& folder)
{
    const sites::Site* site = job.dataObject->site;
    const WebRequestOptions browser{
        .referer = site != nullptr ? std::string(site->descriptionReferer) : std::string()};
    DescriptionReading answer =
        readDescriptionAnswer(fetchForItem(job, descriptionAddress, browser));
    if (!answer.found) {
        // A failure like the API's unusable answer: counted, and shown to a user asking for
        // errors only.
        reportUnreadable(job, descriptionAddress, std::move(answer.cause));
        return;
    }
    saveAnswerPictures(job, answer, folder);
}

} // namespace

void saveDescriptionPictures(ItemJob& job)
{
    batch::LineOutput& model = job.out();
    const auto& t = app::texts();
    model.setProgress(20);
    model.step(batch::Step::Description);
    job.pictureRole = batch::PictureRole::Description;
    // An item whose page names no description must not pass on the previous item's description.
    job.description.clear();
    model.showDescription("");

    const GbkText folder = pictureFolder(job, job.itemPath, t.descriptionFolder);

    if (job.dataObject && !job.dataObject->descriptionAddress.empty())
        runDataObjectSource(job, job.dataObject->descriptionAddress, folder);
    else if (job.dataObject)
        runSavedAnswerSource(job, folder);
    for (DescriptionSource source : kDescriptionSources) {
        // The page may name it without a scheme or relative to itself.
        std::optional<GbkText> address = descriptionAddress(job.pageText, source);
        if (address)
            address = resolveAddress(*address, job.pageAddress);
        if (address)
            runSource(job, source, *address, folder);
        model.setProgress(progressAfter(source));
    }

    // The export waits for the line's turn only where the order matters: for the combined
    // package's write, which takes the records in list order.
    if (job.packageExport)
        job.packageExport->exportItem(job);
}

} // namespace taotu::item

#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "runtime/text.h"

// The steps of one item running at once: the main pictures and the video need only the page, the
// description needs the page, and the style sheets follow the description, so each starts as soon
// as what it reads is known and a picture waiting for its retry holds back no other step. What
// each step shows is held back and shown in step order, and a picture the steps share is fetched
// once, so the log, the counters and the files come out as when every step runs in turn.

namespace taotu::item
{

struct ItemJob;

using runtime::GbkText;

// The pictures the steps of one item share while they run at once: the file the item has for
// each picture (by what tells it from the others), and the claims of the first step that names
// pictures (the main pictures). A later step's picture the first step names as well waits for
// that step's outcome, then reuses its file or fetches on its own, as it would in turn.
class ItemPictures
{
  public:
    explicit ItemPictures(std::map<GbkText, GbkText> files) : m_files(std::move(files)) {}

    // The file the item has for a picture; empty when none.
    GbkText fileOf(const GbkText& key) const;
    // A picture's file, kept unless the item has one for it already.
    void keep(const GbkText& key, GbkText file);
    // The first step's pictures, before it fetches any. Until they are named, every picture of a
    // later step waits; then only those of these keys, until each has its file or the step is over.
    void claim(const std::vector<GbkText>& keys);
    // The first step's picture of key has its file: a later step may reuse it from now on.
    void settle(const GbkText& key, GbkText file);
    // The first step is over (or never ran): nothing waits any more.
    void release();
    // Whether a later step's picture of key waits for the first step.
    bool pending(const GbkText& key) const;
    // Waits until the picture no longer waits for the first step; the item's file for it then,
    // empty when none.
    GbkText await(const GbkText& key);
    std::map<GbkText, GbkText> files() const;

  private:
    bool pendingLocked(const GbkText& key) const;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<GbkText, GbkText> m_files;
    std::set<GbkText> m_claimed;
    bool m_named = false;
    bool m_over = false;
};

// Runs the main, description, style-sheet and video steps of an item, each behind its option read
// when it starts, at once where their inputs allow. The job then holds what they made together: its
// description, its picture files, its counts. A step that throws ends the item there: the steps
// after it show nothing, and its exception is thrown on once every step is over.
void runStepsAtOnce(ItemJob& job);

} // namespace taotu::item

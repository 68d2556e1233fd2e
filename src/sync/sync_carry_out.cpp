// Carrying a sync's plan out, step by step.
#include "sync/sync_carry_out.h"

#include <vector>

#include "sync/held_signals.h"
#include "sync/vdir.h"

namespace qlkp::exchange {

namespace {

bool is_record_step(const SyncStep& step)
{
    return step.kind == StepKind::RECORD_FROM_CARD || step.kind == StepKind::RECORD_ADDED ||
           step.kind == StepKind::RECORD_BLANKED;
}

// The state's file written when it changes; written keeps what it holds.
Outcome write_state(const VdirDirectory& vdir, const SyncState& state, std::string& written)
{
    // An unchanged text returns before any signal is held or any file touched. written follows the
    // file only after replace succeeded, so the second call compares against what the first one
    // left there.
    const std::string text = sync_state_text(state);
    if (text == written) return {};
    const HeldSignals held;
    if (Outcome replaced = vdir.replace(SYNC_STATE_FILE, text); !replaced) return replaced;
    written = text;
    return {};
}

}  // namespace

Outcome carry_out_sync(const SyncPlan& plan, phonebook::PhoneBookFile& book, const VdirDirectory& vdir,
                       const std::string& state_text)
{
    std::string written = state_text;
    // The coming state is written before the phone book or a card changes; if that fails, both are
    // left as they were.
    if (Outcome coming = write_state(vdir, plan.coming, written); !coming) return coming;
    std::vector<phonebook::NumberedSlot> records;
    for (const SyncStep& step : plan.steps) {
        if (is_record_step(step)) records.push_back({step.record, step.slot});
    }
    if (!records.empty()) {
        // The hold ends with this block, so a signal that came during the save takes effect before
        // the first card is removed.
        const HeldSignals held;
        if (Outcome saved = book.write_records(records); !saved)
            return failure("the phone book was not written: " + saved.reason());
    }
    bool removed = false;
    for (const SyncStep& step : plan.steps) {
        if (step.kind != StepKind::CARD_REMOVED) continue;
        if (Outcome gone = vdir.remove(step.file); !gone) return gone;
        removed = true;
    }
    // One sync after the loop covers all the removals, and it comes before any card is written.
    if (removed) {
        if (Outcome synced = vdir.sync(); !synced) return synced;
    }
    for (const SyncStep& step : plan.steps) {
        if (step.kind != StepKind::CARD_FROM_RECORD && step.kind != StepKind::CARD_MADE) continue;
        // Built anew for each card, so a waiting signal is delivered between two cards, not after
        // the last.
        const HeldSignals held;
        if (Outcome replaced = vdir.replace(step.file, step.content); !replaced) return replaced;
    }
    // Reached only when every step succeeded; after a failure the file still holds the coming
    // state.
    return write_state(vdir, plan.state, written);
}

}  // namespace qlkp::exchange

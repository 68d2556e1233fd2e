// Planning a sync: each contact decided, what it needs put into the plan.
#include "sync/sync_plan.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <tuple>
#include <utility>

#include "formats/card_patch.h"
#include "formats/export_formats.h"
#include "sync/sync_decision.h"
#include "sync/vdir.h"

namespace qlkp::exchange {

using phonebook::RecordNumber;
using phonebook::RecordSlot;

namespace {

// A contact as the planner sees it.
struct Contact {
    // May name a blank record: record_at then gives no slot, while the number still says where a
    // step is to write.
    std::optional<RecordNumber> record;
    // This pointer and the entry's reach into the SyncSides being planned, and are null when the
    // contact has no card or no state entry.
    const SyncCard* card = nullptr;
    const SyncStateEntry* entry = nullptr;
    std::string uid;   // of its card, or of the card the state remembers
    std::string file;  // the same card's file name; empty for a record without one
};

// "First Last" as the card names them.
std::string person_named(const ImportedEntry& entry)
{
    const std::string& first = entry.fields[FIRST_NAME];
    const std::string& last = entry.fields[LAST_NAME];
    // With one name missing the other stands alone, without a stray space: "Ann" and "" give
    // "Ann".
    return first.empty() || last.empty() ? first + last : first + " " + last;
}

// Works out one plan and is then used up. plan() turns pairings into contacts, and plan_contact
// sends each through decide_sync to a method that queues steps and pushes the contact's entry for
// the next state. Steps wait in three lists, joined at the end in the order they must run. Cards
// without a record wait in new_cards_ until the other contacts are planned. A contact that pushes
// no entry is forgotten by the state.
class Planner {
public:
    Planner(const SyncSides& sides, const SyncOptions& options, std::string_view rev, const UidSource& new_uid)
        : sides_(sides), options_(options), rev_(rev), new_uid_(new_uid)
    {
    }

    Result<SyncPlan> plan(const std::vector<Pairing>& pairings)
    {
        // Indexed by record number itself, so there is one element more than there are records and
        // element 0 stays unused.
        std::vector<bool> taken(static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER) + 1, false);
        std::vector<Contact> contacts;
        for (const Pairing& pairing : pairings) {
            contacts.push_back(contact_of(pairing));
            if (pairing.record) taken[static_cast<std::size_t>(*pairing.record)] = true;
        }
        // Needs the whole of taken, so the contacts are gathered in a loop of their own first; a
        // record held by a later pairing would otherwise look free.
        free_records_ = free_records(taken);
        for (const Contact& contact : contacts) {
            if (auto planned = plan_contact(contact); !planned) return planned.failure();
        }
        take_in_new_cards();
        // Record steps, then removals, then card writes: the order SyncPlan promises to whoever
        // carries the steps out.
        plan_.steps = std::move(record_steps_);
        plan_.steps.insert(plan_.steps.end(), removals_.begin(), removals_.end());
        plan_.steps.insert(plan_.steps.end(), card_writes_.begin(), card_writes_.end());
        // Reads both the joined steps and the state's entries, so it can only come after the two
        // are complete.
        plan_.coming = coming_state();
        // Entries were pushed in the order of the pairings, with the new cards' last.
        std::sort(plan_.state.entries.begin(), plan_.state.entries.end(),
                  [](const SyncStateEntry& a, const SyncStateEntry& b) { return a.record < b.record; });
        return std::move(plan_);
    }

private:
    Contact contact_of(const Pairing& pairing) const
    {
        Contact contact;
        contact.record = pairing.record;
        if (pairing.card) contact.card = &sides_.cards[*pairing.card];
        // A pairing with an entry presumes that the sides have a state; the index means nothing
        // without one.
        if (pairing.entry) contact.entry = &sides_.state->entries[*pairing.entry];
        if (contact.card) {
            contact.uid = contact.card->reading.uid;
            contact.file = contact.card->file;
        } else if (contact.entry) {
            // With the card gone, the remembered names still let steps and conflicts say which
            // file is meant.
            contact.uid = contact.entry->uid;
            contact.file = contact.entry->file;
        }
        return contact;
    }

    // Blank records no contact holds, below the last one and then after it.
    std::deque<RecordNumber> free_records(const std::vector<bool>& taken) const
    {
        std::deque<RecordNumber> free;
        for (std::size_t n = 1; n <= static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER); ++n) {
            // A number past the last record counts as blank too. With three records of which only
            // 2 is blank and held by no contact, the list starts 2, 4, 5.
            const bool blank = n > sides_.records.size() || !record_side(sides_.records[n - 1]);
            // A blank record that a contact still holds is not free: its card may be written back
            // into it.
            if (!taken[n] && blank) free.push_back(static_cast<RecordNumber>(n));
        }
        return free;
    }

    // The card as the decision takes it: a card that holds the same person
    // as the state remembers (or, never in step, as the record holds),
    // only written otherwise, holds what it is compared with.
    SyncSide card_side(const Contact& contact, const SyncSide& state, const SyncSide& record) const
    {
        if (!contact.card) return std::nullopt;
        // Returning the state's own slot makes the card compare equal to it, so a number written
        // as "+44 1632 960004" in the card and "01632 960004" in the state is no edit.
        if (state && same_person(*state, *contact.card)) return state;
        if (!state && record && same_person(*record, *contact.card)) return record;
        return contact.card->reading.slot;
    }

    // Fails only when new_card gets no UID; other trouble ends up as a left-out card or a
    // conflict, and planning goes on.
    Result<bool> plan_contact(const Contact& contact)
    {
        const SyncSide record = contact.record ? record_at(sides_, *contact.record) : std::nullopt;
        // A card that gives no slot has nothing to compare. It must not pass for a removed card,
        // which could blank the record, so it is reported and its entry carried over unchanged.
        if (contact.card && !contact.card->reading.slot) {
            leave_out(*contact.card);
            keep_entry(contact);
            return true;
        }
        const SyncSide state = contact.entry ? contact.entry->slot : std::nullopt;
        const SyncSide card = card_side(contact, state, record);
        // The cases below dereference contact.record and record without asking, and rely on the
        // decision having matched what is there.
        switch (decide_sync(state, record, card, options_.preference)) {
        case SyncAction::NOTHING:
        case SyncAction::REMEMBER:
            if (record) remember(*contact.record, contact, *record);  // none: never in step, gone on both sides
            break;
        // Pushing no entry is what forgets the contact.
        case SyncAction::FORGET: break;
        case SyncAction::RECORD_FROM_CARD: write_record(*contact.record, contact, StepKind::RECORD_FROM_CARD); break;
        case SyncAction::NEW_RECORD:
            // A contact that has a record number gets its card written back there; only one
            // without a number has to wait for a free record.
            if (contact.record)
                write_record(*contact.record, contact, StepKind::RECORD_FROM_CARD);
            else
                new_cards_.push_back(contact);
            break;
        case SyncAction::CARD_FROM_RECORD:
            // When the remembered person has been replaced altogether, rewriting the card would
            // turn one person's card into another's, so the old card is removed and a new one
            // made.
            if (state && is_typed_over(*state, *record)) return new_card(contact, *record, true);
            card_from_record(contact, *record);
            break;
        case SyncAction::NEW_CARD: return new_card(contact, *record, false);
        case SyncAction::BLANK_RECORD: blank_record(contact); break;
        case SyncAction::REMOVE_CARD:
            // No entry is remembered, so the contact leaves the state together with its card.
            removals_.push_back({StepKind::CARD_REMOVED, *contact.record, contact.file, {}, {}, false});
            break;
        case SyncAction::CONFLICT: conflict(contact, conflict_reason(state, record, card)); break;
        }
        return true;
    }

    // Carries the last state's entry over untouched; a contact that had none gets none.
    void keep_entry(const Contact& contact)
    {
        if (contact.entry) plan_.state.entries.push_back(*contact.entry);
    }

    // Records the contact as in step: the slot is what the next run compares both sides with.
    void remember(RecordNumber n, const Contact& contact, const RecordSlot& slot)
    {
        plan_.state.entries.push_back({n, contact.uid, contact.file, slot});
    }

    // A group card is no person and no problem: it is only left as it is.
    void leave_out(const SyncCard& card)
    {
        // One left-out line for each problem, so a card with two problems is listed twice.
        for (const InputProblem& problem : card.reading.problems)
            plan_.left_out.push_back(
                {card.read_error ? LeftOutCard::Why::READ_ERROR : LeftOutCard::Why::CANNOT_BE_HELD, card.file,
                 problem.line, problem.who, problem.message});
    }

    // Writes the slot as read from the card, not the one card_side may have put in its place for
    // the comparison. The step, the remembered entry and the notes of what conversion changed are
    // queued together.
    void write_record(RecordNumber n, const Contact& contact, StepKind kind)
    {
        if (!contact.card || !contact.card->reading.slot) return;  // the decision had a card to write from
        const RecordSlot& slot = *contact.card->reading.slot;
        record_steps_.push_back({kind, n, contact.file, slot, {}, false});
        remember(n, contact, slot);
        for (const InputProblem& change : contact.card->reading.changes)
            plan_.changes.push_back({contact.file, change.line, change.who, change.message});
    }

    // Cards new to the phone book, taken in the order of their names while
    // there is room; the rest left out.
    void take_in_new_cards()
    {
        // Ties on last and first name are settled by file name, so the same cards get the same
        // records whatever order they were paired in. The tuple holds references into the contact
        // and its card, not copies.
        const auto name_key = [](const Contact& contact) {
            const auto& fields = contact.card->reading.entry->fields;
            return std::tie(fields[LAST_NAME], fields[FIRST_NAME], contact.file);
        };
        std::stable_sort(new_cards_.begin(), new_cards_.end(),
                         [&](const Contact& a, const Contact& b) { return name_key(a) < name_key(b); });
        for (const Contact& contact : new_cards_) {
            if (free_records_.empty()) {
                const ImportedEntry& entry = *contact.card->reading.entry;
                // With records 2 and 7 free and cards for Adams, Brown and Clark, Adams gets 2,
                // Brown gets 7 and Clark is left out here. No entry is pushed for Clark.
                plan_.left_out.push_back(
                    {LeftOutCard::Why::NO_ROOM, contact.file, entry.lines[FIRST_NAME], person_named(entry), {}});
                continue;
            }
            const RecordNumber n = free_records_.front();
            free_records_.pop_front();
            write_record(n, contact, StepKind::RECORD_ADDED);
        }
    }

    // Rewrites the card starting from its own text, unlike new_card, which builds one from the
    // record alone. The UID and file name stay the same.
    void card_from_record(const Contact& contact, const RecordSlot& slot)
    {
        if (!contact.card) return;  // the decision had a card to rewrite
        auto patched = patch_card(contact.card->text, slot, {options_.truncate, options_.transliterate}, rev_);
        // A card that cannot be patched becomes a conflict: no step is queued, and the last entry
        // is kept instead of one claiming both sides agree.
        if (!patched) {
            conflict(contact, patched.reason());
            return;
        }
        card_writes_.push_back(
            {StepKind::CARD_FROM_RECORD, *contact.record, contact.file, slot, std::move(*patched), false});
        remember(*contact.record, contact, slot);
    }

    // A new card for the record; typed_over: the old card is removed, for
    // the record holds another person now.
    Result<bool> new_card(const Contact& contact, const RecordSlot& slot, bool typed_over)
    {
        // Asked for before anything is queued; a failure here ends the whole plan.
        auto uid = new_uid_();
        if (!uid) return uid.failure();
        // The file is named after the UID, so UID "ab12" gives "ab12.vcf".
        const std::string file = *uid + std::string(CARD_FILE_SUFFIX);
        const RecordNumber n = *contact.record;
        // contact.file is still the old card's name here, while the step and the entry below carry
        // the new one.
        if (typed_over) removals_.push_back({StepKind::CARD_REMOVED, n, contact.file, {}, {}, true});
        card_writes_.push_back(
            {StepKind::CARD_MADE, n, file, slot, vcard_of(exported_entry(n, slot), *uid), typed_over});
        // Replaces the old pairing: the entry keeps the record number but has the new UID and
        // file.
        plan_.state.entries.push_back({n, *uid, file, slot});
        return true;
    }

    // No entry is pushed, so the contact is forgotten once its record is blank.
    void blank_record(const Contact& contact)
    {
        RecordSlot blank;
        blank.fill(phonebook::FILL_BLANK);
        record_steps_.push_back({StepKind::RECORD_BLANKED, *contact.record, contact.file, blank, {}, false});
    }

    // Reached from the decision and from a failed patch; both need a contact with a record number.
    // The entry stays as it was, so the next run compares with the last slot both sides held. A
    // contact without one gets an entry without a slot, which keeps the pairing but claims no
    // agreement.
    void conflict(const Contact& contact, std::string reason)
    {
        plan_.conflicts.push_back({*contact.record, contact.file, std::move(reason)});
        if (contact.entry)
            plan_.state.entries.push_back(*contact.entry);
        else
            plan_.state.entries.push_back({*contact.record, contact.uid, contact.file, std::nullopt});
    }

    // The last state with this run's new pairings, none of them in step yet.
    SyncState coming_state() const
    {
        std::map<RecordNumber, SyncStateEntry> entries;
        if (sides_.state) {
            for (const SyncStateEntry& entry : sides_.state->entries) entries[entry.record] = entry;
        }
        bool pending = false;
        for (const SyncStep& step : plan_.steps) {
            // Only these two kinds make a pairing the last state does not know.
            if (step.kind != StepKind::RECORD_ADDED && step.kind != StepKind::CARD_MADE) continue;
            // Found without a check, because write_record and new_card push an entry with the same
            // file name alongside each such step.
            const auto remembered = std::find_if(plan_.state.entries.begin(), plan_.state.entries.end(),
                                                 [&](const SyncStateEntry& e) { return e.file == step.file; });
            // Takes the place of an old entry for the same record, as when another person was
            // typed over. If the last state holds records 1 and 4 and a card is added as 2, the
            // result holds 1, 2 and 4, with 2 lacking a slot.
            entries[step.record] = {step.record, remembered->uid, step.file, std::nullopt};
            pending = true;
        }
        // With no new pairing the last state still holds as it is; on a first run that is an empty
        // one.
        if (!pending) return sides_.state.value_or(SyncState{});
        SyncState coming;
        for (auto& [n, entry] : entries) coming.entries.push_back(std::move(entry));
        return coming;
    }

    const SyncSides& sides_;
    const SyncOptions& options_;
    std::string_view rev_;
    const UidSource& new_uid_;
    // Taken from the front, lowest number first; filled before any contact is planned.
    std::deque<RecordNumber> free_records_;
    std::vector<Contact> new_cards_;
    std::vector<SyncStep> record_steps_;
    std::vector<SyncStep> removals_;
    std::vector<SyncStep> card_writes_;
    SyncPlan plan_;
};

// The text of one field at its full width, taken from the slot's canonical form so that
// differences canonical_slot evens out do not count as edits.
std::string field_text(const RecordSlot& slot, int field)
{
    const RecordSlot canonical = canonical_slot(slot);
    const auto offset = static_cast<std::size_t>(phonebook::FIELD_OFFSETS[static_cast<std::size_t>(field)]);
    const auto width = static_cast<std::size_t>(phonebook::FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    return {canonical.data() + offset, width};
}

}  // namespace

// One field left the same is enough for false. Ann Lee changed to Bob Ray with the phone kept is
// an edit of the same contact, and so is a change of both names when the phone was blank and still
// is.
bool is_typed_over(const RecordSlot& remembered, const RecordSlot& record)
{
    const std::array<int, 3> fields = {FIRST_NAME, LAST_NAME, PHONE};
    return std::none_of(fields.begin(), fields.end(),
                        [&](int field) { return field_text(remembered, field) == field_text(record, field); });
}

// The planner keeps references to the arguments, which is sound because it lives only for this one
// expression.
Result<SyncPlan> plan_sync(const SyncSides& sides, const std::vector<Pairing>& pairings, const SyncOptions& options,
                           std::string_view rev, const UidSource& new_uid)
{
    return Planner(sides, options, rev, new_uid).plan(pairings);
}

}  // namespace qlkp::exchange

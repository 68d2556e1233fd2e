// A sync's plan in words.
#include "sync/sync_wording.h"

#include <algorithm>

#include "formats/export_formats.h"
#include "formats/problem_wording.h"

namespace qlkp::exchange {

namespace {

// Turns a finished sync plan into text without changing it or touching a file. The plan's steps,
// its complaints and its totals each become separate output, and the exit status comes from the
// same plan, so all four agree as long as they are given the same one. Paths are built in one
// place from the vdir's path and the card's file name, and records are named in one place too, so
// the wording stays alike across the lines. A dir that ends in "/" gets no second one: "cards/"
// and "a.vcf" give "cards/a.vcf".
std::string path_in(const std::string& dir, std::string_view name)
{
    if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

std::string record_text(phonebook::RecordNumber n) { return "record " + std::to_string(n); }

// "Last, First  phone", as short as it goes.
std::string entry_text(const phonebook::RecordSlot& slot)
{
    const ExportedEntry entry = exported_entry(0, slot);
    const std::string& first = entry.fields[FIRST_NAME];
    const std::string& last = entry.fields[LAST_NAME];
    // With one name empty, last + first is simply the other one, so no stray comma appears. Last
    // "Gray" and first "Ann" give "Gray, Ann"; "Gray" alone stays "Gray".
    std::string text = first.empty() || last.empty() ? last + first : last + ", " + first;
    // The two spaces only separate a name from the phone, so a slot without names gives the bare
    // phone, and a wholly empty one gives an empty text.
    if (!entry.fields[PHONE].empty()) text += (text.empty() ? "" : "  ") + entry.fields[PHONE];
    return text;
}

// The line leads with the side that would change: the record for the RECORD_ kinds, the card's
// path for the CARD_ kinds. A new StepKind needs a case here and one in summary_line, which sorts
// the same kinds into its counts.
std::string step_line(const SyncStep& step, const std::string& dir)
{
    const std::string card = path_in(dir, step.file);
    const std::string record = record_text(step.record);
    switch (step.kind) {
    case StepKind::RECORD_FROM_CARD: return record + ": would be written from " + card + ": " + entry_text(step.slot);
    case StepKind::RECORD_ADDED: return record + ": would be added from " + card + ": " + entry_text(step.slot);
    case StepKind::RECORD_BLANKED: return record + ": would be blanked (" + card + " was removed)";
    case StepKind::CARD_FROM_RECORD:
        return card + ": would be rewritten from " + record + ": " + entry_text(step.slot);
    case StepKind::CARD_MADE: return card + ": would be made from " + record + ": " + entry_text(step.slot);
    case StepKind::CARD_REMOVED:
        // typed_over tells apart the two reasons a card goes: its record was blanked, or it now
        // holds someone else. summary_line counts only the first as a removal.
        return card + ": would be removed (" + record +
               (step.typed_over ? " holds another person now)" : " is blank)");
    }
    // A kind that no case above names ends here and gives an empty line.
    return {};
}

// "DIR/FILE:LINE: WHO: MESSAGE".
std::string where(const std::string& dir, const std::string& file, int line, const std::string& who,
                  const std::string& message)
{
    return problem_line(path_in(dir, file), {line, message, who});
}

// The plural is a plain "s": 1 gives "1 card", 0 and 3 give "0 cards" and "3 cards".
std::string counted(std::size_t n, const std::string& thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

std::vector<std::string> step_lines(const SyncPlan& plan, const std::string& dir)
{
    std::vector<std::string> lines;
    for (const SyncStep& step : plan.steps) lines.push_back(step_line(step, dir));
    return lines;
}

// The order is fixed: changes, then cards left out for their own reasons, then those without room,
// then conflicts. Within each group the plan's order is kept.
std::vector<std::string> problem_lines(const SyncPlan& plan, const std::string& dir)
{
    std::vector<std::string> lines;
    for (const CardChange& change : plan.changes)
        lines.push_back(where(dir, change.file, change.line, change.who, change.message));
    // These point into plan.left_out, which is const here and outlives the list, so nothing is
    // copied and the pointers stay good until the return.
    std::vector<const LeftOutCard*> no_room;
    for (const LeftOutCard& card : plan.left_out) {
        if (card.why == LeftOutCard::Why::NO_ROOM)
            no_room.push_back(&card);
        else
            lines.push_back(where(dir, card.file, card.line, card.who, card.reason));
    }
    const std::string full = std::to_string(phonebook::MAX_RECORD_NUMBER);
    // A single card without room gets an ordinary line with its own place. From two on there is
    // one line with the count and the place of the first, so a large vdir and a full phone book
    // don't flood the output.
    if (no_room.size() == 1) {
        const LeftOutCard& card = *no_room.front();
        lines.push_back(where(dir, card.file, card.line, card.who,
                              "no room for it in the phone book (it holds " + full + " records, none of them blank)"));
    } else if (!no_room.empty()) {
        const LeftOutCard& first = *no_room.front();
        // The empty message makes where give only the place and the person, followed by the
        // separator that is cut off next. The cut of two characters depends on how problem_line
        // joins its parts.
        std::string line = where(dir, first.file, first.line, first.who, {});
        line.resize(line.size() - 2);  // the ": " that would lead a message
        lines.push_back(counted(no_room.size(), "card") + " left out: no room below record " + full +
                        "; the first: " + line);
    }
    for (const SyncConflict& conflict : plan.conflicts)
        lines.push_back(path_in(dir, conflict.file) + ": " + record_text(conflict.record) + ": " + conflict.reason);
    return lines;
}

std::string summary_line(const SyncPlan& plan, const std::string& dir)
{
    int from_phone_book = 0;
    int from_vdir = 0;
    int removed = 0;
    for (const SyncStep& step : plan.steps) {
        switch (step.kind) {
        case StepKind::RECORD_FROM_CARD:
        case StepKind::RECORD_ADDED: ++from_vdir; break;
        case StepKind::CARD_FROM_RECORD:
        case StepKind::CARD_MADE: ++from_phone_book; break;
        case StepKind::RECORD_BLANKED: ++removed; break;
        case StepKind::CARD_REMOVED:
            // A card removed because its record was typed over is left out of every count. A plan
            // with one CARD_MADE and one such CARD_REMOVED reads "1 from the phone book", "0
            // removed".
            if (!step.typed_over) ++removed;
            break;
        }
    }
    const std::size_t conflicts = plan.conflicts.size();
    std::string line = std::to_string(from_phone_book) + " from the phone book, " + std::to_string(from_vdir) +
                       " from " + dir + ", " + std::to_string(removed) + " removed, " + std::to_string(conflicts) +
                       (conflicts == 1 ? " conflict" : " conflicts");
    // What is counted is files, not cards: left-out cards from a.vcf, b.vcf and a.vcf again give
    // "2 left out". The sort has to come first, as std::unique drops only neighbours that are
    // equal.
    std::vector<std::string> left_out_files;
    for (const LeftOutCard& card : plan.left_out) left_out_files.push_back(card.file);
    std::sort(left_out_files.begin(), left_out_files.end());
    left_out_files.erase(std::unique(left_out_files.begin(), left_out_files.end()), left_out_files.end());
    if (!left_out_files.empty()) line += ", " + std::to_string(left_out_files.size()) + " left out";
    return line;
}

int sync_status(const SyncPlan& plan)
{
    const bool read_error = std::any_of(plan.left_out.begin(), plan.left_out.end(), [](const LeftOutCard& card) {
        return card.why == LeftOutCard::Why::READ_ERROR;
    });
    // Either cause alone is enough for 1. A card left out for want of room doesn't count, and an
    // empty plan gives 0.
    return plan.conflicts.empty() && !read_error ? 0 : 1;
}

}  // namespace qlkp::exchange

/*
 * Finds the best-scoring reading of the keying as a chain of marks, gaps and pauses, one frame at
 * a time. The constructor allocates every array, restart() seeds the search with a pause, step()
 * extends each state by all segment lengths that could end at the new frame, and trace() follows
 * the stored backpointers from the best state back in time. Scores live in rings of SCORE_FRAMES
 * slots and backpointers in longer rings of HISTORY_FRAMES, both addressed by frame number, so
 * frames must be stepped consecutively from the one given to restart().
 */
#include "soft/timing_trellis.h"

#include "soft/morse_trie.h"

#include <algorithm>
#include <limits>

namespace dahdit_internal {

namespace {
// Marks a state no path reaches. Adding a finite log score leaves it at minus infinity, so the
// loops need no separate test for reachability, and any finite score beats it.
constexpr double NEVER = -std::numeric_limits<double>::infinity();
}  // namespace

// Sizes every array once from the trie; restart() and step() only overwrite entries. A node may
// land in both lists: E is a complete character and also the first element of A.
TimingTrellis::TimingTrellis()
{
    const MorseTrie& trie = MorseTrie::instance();
    nodes_ = static_cast<size_t>(trie.size());
    for (int n = 1; n < trie.size(); ++n) {
        if (trie.has_children(n))
            branch_nodes_.push_back(n);
        if (trie.node(n).ch != 0)
            character_nodes_.push_back(n);
    }
    const size_t scores = SPEED_HYPOTHESES * SCORE_FRAMES * nodes_;
    const size_t backs = SPEED_HYPOTHESES * HISTORY_FRAMES * nodes_;
    mark_.assign(scores, NEVER);
    start_.assign(scores, NEVER);
    root_origin_.assign(SPEED_HYPOTHESES * SCORE_FRAMES, FROM_OWN);
    root_.assign(SPEED_HYPOTHESES * SCORE_FRAMES, NEVER);
    char_best_.assign(SPEED_HYPOTHESES * SCORE_FRAMES, NEVER);
    char_node_.assign(SPEED_HYPOTHESES * SCORE_FRAMES, 0);
    char_margin_.assign(SPEED_HYPOTHESES * SCORE_FRAMES, 0.0f);
    pause_.assign(SCORE_FRAMES, NEVER);
    back_mark_.assign(backs, MarkBack{0, 0});
    back_gap_.assign(backs, 0);
    back_root_.assign(SPEED_HYPOTHESES * HISTORY_FRAMES, RootBack{0, 0, 0, 0.0f});
    back_pause_.assign(HISTORY_FRAMES, PauseBack{0, 0, 0, 0, true, 0.0f});
    restart(0);
}

// Clears all path scores, because step() looks back over many slots and would otherwise join new
// paths to ones from before the restart. Old mark and gap backpointers may stay: a trace ends at
// the origin pause before it gets to them.
void TimingTrellis::restart(int64_t frame)
{
    std::fill(mark_.begin(), mark_.end(), NEVER);
    std::fill(start_.begin(), start_.end(), NEVER);
    std::fill(root_.begin(), root_.end(), NEVER);
    std::fill(char_best_.begin(), char_best_.end(), NEVER);
    std::fill(pause_.begin(), pause_.end(), NEVER);
    const int slot = score_slot(frame);
    pause_[static_cast<size_t>(slot)] = 0.0;
    for (int j = 0; j < SPEED_HYPOTHESES; ++j) {
        // A first mark straight from the restart frame starts at 0 and pays no resume_log_p; from
        // the next frame on, leaving the pause costs it.
        start_[node_index(j, slot, MorseTrie::ROOT)] = 0.0;
        root_origin_[speed_index(j, slot)] = FROM_PAUSE;
    }
    back_pause_[static_cast<size_t>(back_slot(frame))] = PauseBack{frame, 0, 0, 0, true, 0.0f};
    last_frame_ = frame;
    best_value_ = 0.0;
    best_ = State{};
}

// Keeps the best end state of the current frame. The comparison is strict, so on a tie the state
// offered first wins, and the pause, offered last, must be strictly better to lead.
void TimingTrellis::consider(double value, StateKind kind, int speed, int node)
{
    if (value > best_value_) {
        best_value_ = value;
        best_ = State{kind, speed, node};
    }
}

// The order inside matters: marks are scored first, since the closing characters of this frame are
// picked from them, and the starts for new characters come last, since they need the gap scores of
// all speeds and the pause score.
void TimingTrellis::step(int64_t frame, const float* mark_llr, const TrellisTables& tables)
{
    const MorseTrie& trie = MorseTrie::instance();
    const int slot = score_slot(frame);
    const int back = back_slot(frame);
    best_value_ = NEVER;
    double entry_value = NEVER;
    PauseBack entry{frame, 0, 0, 0, false, 0.0f};

    for (int j = 0; j < SPEED_HYPOTHESES; ++j) {
        const SpeedTables& durations = tables.speed[j];
        // What a dit or a dah of d frames adds is the same for every node.
        double mark_terms[2][MAX_SEGMENT_FRAMES + 1];
        for (int dah = 0; dah < 2; ++dah) {
            const DurationTable& table = durations.kind[static_cast<int>(dah ? SegmentKind::Dah : SegmentKind::Dit)];
            for (int d = table.lo; d <= table.hi; ++d)
                mark_terms[dah][d] = static_cast<double>(table.log_p[d] + mark_llr[d]);
        }
        // A mark ends here: it started from its parent node d frames ago.
        for (int n = 1; n < static_cast<int>(nodes_); ++n) {
            const MorseTrie::Node& node = trie.node(n);
            const DurationTable& table = durations.kind[static_cast<int>(node.dah ? SegmentKind::Dah : SegmentKind::Dit)];
            const double* terms = mark_terms[node.dah ? 1 : 0];
            // Points at slot 0 of the parent's run of scores, so the ring slot of a past frame
            // indexes it directly.
            const double* parent = &start_[node_index(j, 0, node.parent)];
            double best = NEVER;
            int best_d = 0;
            for (int d = table.lo; d <= table.hi; ++d) {
                const double value = parent[score_slot(frame - d)] + terms[d];
                if (value > best) {
                    best = value;
                    best_d = d;
                }
            }
            // best_d stays 0 when no path reaches the node, which later stops a trace. The origin
            // is copied now because root_origin_ keeps only SCORE_FRAMES frames, fewer than a
            // trace can go back.
            MarkBack how{static_cast<uint8_t>(best_d), FROM_OWN};
            if (best_d > 0 && node.parent == MorseTrie::ROOT)
                how.origin = root_origin_[speed_index(j, score_slot(frame - best_d))];
            mark_[node_index(j, slot, n)] = best;
            back_mark_[back_index(j, back, n)] = how;
            consider(best, StateKind::Mark, j, n);
        }
        // An element gap ends here; the character goes on.
        const DurationTable& gap = durations.kind[static_cast<int>(SegmentKind::ElementGap)];
        for (int n : branch_nodes_) {
            const double* marks = &mark_[node_index(j, 0, n)];
            double best = NEVER;
            uint8_t frames = 0;
            for (int d = gap.lo; d <= gap.hi; ++d) {
                const double value = marks[score_slot(frame - d)] + static_cast<double>(gap.log_p[d]);
                if (value > best) {
                    best = value;
                    frames = static_cast<uint8_t>(d);
                }
            }
            // The state keeps node n during the gap: the next mark reads this score as the start
            // from its parent.
            start_[node_index(j, slot, n)] = best;
            back_gap_[back_index(j, back, n)] = frames;
            consider(best, StateKind::ElementGap, j, n);
        }
        // The best character that could close with a mark ending here.
        double first = NEVER;
        double second = NEVER;
        int first_node = 0;
        for (int n : character_nodes_) {
            const double value = mark_[node_index(j, slot, n)];
            if (value > first) {
                second = first;
                first = value;
                first_node = n;
            } else if (value > second) {
                second = value;
            }
        }
        const size_t here = speed_index(j, slot);
        char_best_[here] = first + static_cast<double>(tables.char_log_p);
        char_node_[here] = static_cast<uint8_t>(first_node);
        // With no runner-up the margin is set to 30, the same cap a clear winner gets. This also
        // avoids subtracting two minus infinities, which would give NaN.
        char_margin_[here] = second == NEVER ? 30.0f : static_cast<float>(std::min(30.0, first - second));
        // A letter or word gap ends here: the character closed when it began.
        double root = NEVER;
        RootBack how{0, 0, 0, 0.0f};
        for (int word = 0; word < 2; ++word) {
            const DurationTable& table =
                durations.kind[static_cast<int>(word ? SegmentKind::WordGap : SegmentKind::LetterGap)];
            // Gaps stop one frame short of the pause length, so a key-up that long can only be
            // explained as a pause. With pause_frames 40 and table.hi 60, d ends at 39.
            const int hi = std::min(table.hi, tables.pause_frames - 1);
            const float kind_log_p = word ? tables.word_log_p : 0.0f;
            for (int d = table.lo; d <= hi; ++d) {
                const size_t from = speed_index(j, score_slot(frame - d));
                const double value = char_best_[from] + static_cast<double>(table.log_p[d] + kind_log_p);
                if (value > root) {
                    root = value;
                    how = RootBack{static_cast<uint8_t>(d), static_cast<uint8_t>(word), char_node_[from], char_margin_[from]};
                }
            }
        }
        root_[here] = root;
        back_root_[speed_back_index(j, back)] = how;
        consider(root, StateKind::Root, j, 0);
        // A pause begins: a key-up of the pause length after a character.
        const size_t from = speed_index(j, score_slot(frame - tables.pause_frames));
        // Entry is scored only at the frame where the key-up reaches exactly pause_frames; longer
        // silence is carried on by staying in the pause. One pause state serves all speeds, so
        // only the best entry among them survives.
        const double value = char_best_[from] + static_cast<double>(tables.pause_log_p);
        if (value > entry_value) {
            entry_value = value;
            entry = PauseBack{frame, static_cast<uint8_t>(j), char_node_[from], static_cast<uint8_t>(tables.pause_frames), false,
                              char_margin_[from]};
        }
    }

    // Staying in the pause costs nothing per frame, so a pause of any length scores the same.
    const double stay = pause_[static_cast<size_t>(score_slot(frame - 1))];
    double pause = stay;
    if (entry_value > stay) {
        pause = entry_value;
        back_pause_[static_cast<size_t>(back)] = entry;
    } else {
        // Copying the entry forward lets any frame of the pause name where it began, without
        // walking back through it.
        back_pause_[static_cast<size_t>(back)] = back_pause_[static_cast<size_t>(back_slot(frame - 1))];
    }
    pause_[static_cast<size_t>(slot)] = pause;
    consider(pause, StateKind::Pause, 0, 0);
    const double resume = pause + static_cast<double>(tables.resume_log_p);
    int best_speed = 0;
    for (int j = 1; j < SPEED_HYPOTHESES; ++j)
        if (root_[speed_index(j, slot)] > root_[speed_index(best_speed, slot)])
            best_speed = j;
    // Only the best speed can be switched from. With roots -50, -40 and -60, a switch score of -5
    // and a poor pause, speeds 0 and 2 start from -45 with origin FROM_SPEED + 1, while speed 1
    // keeps its own -40.
    const double switched = root_[speed_index(best_speed, slot)] + static_cast<double>(tables.switch_log_p);
    for (int j = 0; j < SPEED_HYPOTHESES; ++j) {
        const size_t here = speed_index(j, slot);
        double start = root_[here];
        uint8_t origin = FROM_OWN;
        if (switched > start) {
            start = switched;
            origin = static_cast<uint8_t>(FROM_SPEED + best_speed);
        }
        // A tie goes to the pause. Its score is finite from the restart on, so a new character can
        // start at every speed even before any gap has been scored.
        if (resume >= start) {
            start = resume;
            origin = FROM_PAUSE;
        }
        start_[node_index(j, slot, MorseTrie::ROOT)] = start;
        root_origin_[here] = origin;
    }
    last_frame_ = frame;
}

// Read-only, so it can be called between steps with any `after`. Segments come out back to back,
// except that frames spent in a pause beyond its entry belong to none.
int TimingTrellis::trace(int64_t after, Segment* out, int capacity) const
{
    const MorseTrie& trie = MorseTrie::instance();
    State state = best_;
    int64_t frame = last_frame_;
    int count = 0;
    // Stops before the backpointer ring wraps, where a slot would already hold a newer frame's
    // entry.
    while (count < capacity && last_frame_ - frame < HISTORY_FRAMES - 1) {
        const int back = back_slot(frame);
        Segment segment;
        segment.end = frame;
        segment.speed = static_cast<uint8_t>(state.speed);
        State previous = state;
        switch (state.kind) {
        case StateKind::Mark: {
            const MarkBack how = back_mark_[back_index(state.speed, back, state.node)];
            const int parent = trie.node(state.node).parent;
            segment.kind = trie.node(state.node).dah ? SegmentKind::Dah : SegmentKind::Dit;
            segment.node = static_cast<uint8_t>(state.node);
            segment.frames = how.frames;
            if (parent != MorseTrie::ROOT)
                previous = State{StateKind::ElementGap, state.speed, parent};
            else if (how.origin == FROM_PAUSE)
                previous = State{StateKind::Pause, 0, 0};
            else
                previous = State{StateKind::Root, how.origin == FROM_OWN ? state.speed : how.origin - FROM_SPEED, 0};
            break;
        }
        case StateKind::ElementGap:
            segment.kind = SegmentKind::ElementGap;
            segment.node = static_cast<uint8_t>(state.node);
            segment.frames = back_gap_[back_index(state.speed, back, state.node)];
            previous = State{StateKind::Mark, state.speed, state.node};
            break;
        case StateKind::Root: {
            const RootBack how = back_root_[speed_back_index(state.speed, back)];
            segment.kind = how.word ? SegmentKind::WordGap : SegmentKind::LetterGap;
            segment.node = how.node;
            segment.frames = how.frames;
            segment.margin = how.margin;
            previous = State{StateKind::Mark, state.speed, how.node};
            break;
        }
        case StateKind::Pause: {
            const PauseBack& how = back_pause_[static_cast<size_t>(back)];
            // The origin pause has no character before it, so the path ends there. An entry 255 or
            // more frames old is not followed either, as the mark leading to it may be
            // overwritten.
            if (how.origin || last_frame_ - how.entry >= HISTORY_FRAMES - 1)
                return count;
            segment.kind = SegmentKind::Pause;
            // The segment ends at the entry frame, not at the frame the trace arrived from, so its
            // length is the key-up that qualified as a pause.
            segment.end = how.entry;
            segment.speed = how.speed;
            segment.node = how.node;
            segment.frames = how.frames;
            segment.margin = how.margin;
            previous = State{StateKind::Mark, how.speed, how.node};
            break;
        }
        }
        // A segment ending exactly at `after` is left out, so passing the end of the last segment
        // already handled returns only newer ones. Zero frames means no path led here.
        if (segment.end <= after || segment.frames <= 0)
            return count;
        out[count++] = segment;
        // A segment ending at frame 100 with 12 frames covers 89 to 100, so the one before it ends
        // at 88.
        frame = segment.end - segment.frames;
        state = previous;
    }
    return count;
}

}  // namespace dahdit_internal

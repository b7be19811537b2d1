/*
 * Builds the code tree once, on first use, by walking each candidate character's dits and dahs
 * down from the root and adding the nodes not there yet.
 */
#include "soft/morse_trie.h"

#include "transmit/morse_table.h"

namespace dahdit_internal {

const MorseTrie& MorseTrie::instance()
{
    static const MorseTrie trie;
    return trie;
}

MorseTrie::MorseTrie()
{
    // The root must go in first, as ROOT is index 0.
    nodes_.emplace_back();
    const MorseTable& table = MorseTable::instance();
    for (int ch = 33; ch < 128; ++ch) {
        if (!table.is_candidate(ch))
            continue;
        int at = ROOT;
        // From a bare root, ".-" adds node 1 as the root's child[0] and node 2 as node 1's
        // child[1].
        for (const char* element = table.code(ch); *element != '\0'; ++element) {
            const int side = *element == '-' ? 1 : 0;
            if (nodes_[static_cast<std::size_t>(at)].child[side] < 0) {
                Node next;
                next.parent = at;
                next.dah = side == 1;
                // This may move every node, so nodes are looked up by index again, never held by
                // reference.
                nodes_.push_back(next);
                nodes_[static_cast<std::size_t>(at)].child[side] = static_cast<int>(nodes_.size()) - 1;
            }
            at = nodes_[static_cast<std::size_t>(at)].child[side];
        }
        // The first character of a code wins, as in the table's reverse lookup.
        if (nodes_[static_cast<std::size_t>(at)].ch == 0)
            nodes_[static_cast<std::size_t>(at)].ch = static_cast<char>(ch);
    }
}

}  // namespace dahdit_internal

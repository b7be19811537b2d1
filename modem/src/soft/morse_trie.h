// The Morse code tree: every prefix of a code in the character table is a
// node, so a search held to the tree can only close real characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dahdit_internal {

class MorseTrie {
public:
    static constexpr int ROOT = 0;

    struct Node {
        int parent = -1;
        bool dah = false;       // the element that leads here from the parent
        int child[2] = {-1, -1};  // [0] dit, [1] dah
        char ch = 0;            // character closed here, 0 for a prefix only
    };

    static const MorseTrie& instance();

    int size() const { return static_cast<int>(nodes_.size()); }
    const Node& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
    bool has_children(int index) const { return node(index).child[0] >= 0 || node(index).child[1] >= 0; }

private:
    MorseTrie();
    std::vector<Node> nodes_;
};

}  // namespace dahdit_internal

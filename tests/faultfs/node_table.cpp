/*
 * Keeps two maps in step under one mutex: node id to path and lookup count, and path to node id.
 * An entry in by_path_ leads to a node that stores that same path, but a node may outlive its
 * name: moved and removed take names away, and only forget drops nodes.
 */
#include "node_table.h"

#include <vector>

namespace faultfs {

NodeTable::NodeTable() {
    nodes_[kRootNode] = {".", 1};
    by_path_["."] = kRootNode;
}

std::optional<std::string> NodeTable::path(NodeId node) {
    std::lock_guard lock(mutex_);
    const auto it = nodes_.find(node);
    if (it == nodes_.end()) return std::nullopt;
    return it->second.path;
}

NodeId NodeTable::remember(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (const auto it = by_path_.find(path); it != by_path_.end()) {
        ++nodes_[it->second].lookups;
        return it->second;
    }
    const NodeId node = next_++;
    nodes_[node] = {path, 1};
    by_path_[path] = node;
    return node;
}

void NodeTable::forget(NodeId node, std::uint64_t lookups) {
    std::lock_guard lock(mutex_);
    const auto it = nodes_.find(node);
    if (it == nodes_.end() || node == kRootNode) return;
    if (it->second.lookups > lookups) {
        it->second.lookups -= lookups;
        return;
    }
    // The name may already lead to a newer node, made after an unlink or rename; that entry must
    // stay.
    if (const auto named = by_path_.find(it->second.path); named != by_path_.end() && named->second == node)
        by_path_.erase(named);
    nodes_.erase(it);
}

void NodeTable::moved(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    if (const auto over = by_path_.find(to); over != by_path_.end()) by_path_.erase(over);
    // The slash keeps siblings out: moving "a" to "b" turns "a/x" into "b/x" but leaves "ab"
    // alone.
    const std::string below = from + "/";
    // Put back only after the loop, since inserting while iterating could rehash the map and
    // invalidate the iterator.
    std::vector<std::pair<std::string, NodeId>> renamed;
    for (auto it = by_path_.begin(); it != by_path_.end();) {
        if (it->first == from || it->first.starts_with(below)) {
            renamed.emplace_back(to + it->first.substr(from.size()), it->second);
            it = by_path_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, node] : renamed) {
        nodes_[node].path = path;
        by_path_[path] = node;
    }
}

void NodeTable::removed(const std::string& path) {
    std::lock_guard lock(mutex_);
    by_path_.erase(path);
}

std::string child_path(const std::string& parent, const std::string& name) {
    return parent == "." ? name : parent + "/" + name;
}

}  // namespace faultfs

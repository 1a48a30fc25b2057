// The kernel's node ids and the paths below the source they stand for.
// Every path the kernel has looked up has a node until the kernel forgets
// it; a name unlinked or renamed away stops leading to its node, so a new
// file of that name gets a node of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace faultfs {

using NodeId = std::uint64_t;
inline constexpr NodeId kRootNode = 1;

class NodeTable {
public:
    NodeTable();

    // The path of `node` ("." for the root), or nullopt for a node the
    // kernel should no longer use.
    std::optional<std::string> path(NodeId node);
    // The node for `path`, made when there is none, with one more lookup.
    NodeId remember(const std::string& path);
    // The kernel drops `lookups` of its lookups of `node`.
    void forget(NodeId node, std::uint64_t lookups);
    // `from` (and everything below it) is now at `to`.
    void moved(const std::string& from, const std::string& to);
    // The name `path` leads to no node any more.
    void removed(const std::string& path);

private:
    struct Node {
        std::string path;
        std::uint64_t lookups;
    };
    std::mutex mutex_;
    std::unordered_map<NodeId, Node> nodes_;
    std::unordered_map<std::string, NodeId> by_path_;
    NodeId next_ = kRootNode + 1;
};

// "a" and "b" -> "a/b"; "." and "b" -> "b".
std::string child_path(const std::string& parent, const std::string& name);

}  // namespace faultfs

#pragma once
// The structure pane's tree without windows: one node per host, one per
// folder of the URL paths, one leaf per transaction, with counts and sizes
// summed up the tree and a total. Sizes are bytes summed in 64 bits, and an
// update moves every sum by the leaf's change, so each sum always equals the
// sum of its leaves. Every node keeps its folders in a sorted index, so many
// paths under one host insert in logarithmic time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

struct TransactionRecord;

struct StructureNode {
    std::string Name;
    std::string Key;  // the names from the host down, joined by "/"
    int64_t Count = 0;
    int64_t Bytes = 0;
    bool Leaf = false;
    bool Expanded = true;
    uint32_t TransactionId = 0;  // leaves
    StructureNode* Parent = nullptr;
    std::map<std::string, std::unique_ptr<StructureNode>> Folders;  // byte order
    std::map<uint64_t, std::unique_ptr<StructureNode>> Leaves;       // arrival order
    uint64_t Sequence = 0;                                           // leaves: place among the leaves
};

struct StructureRow {
    int Depth = 0;
    std::string Name;
    int64_t Count = 0;
    double SizeKb = 0;
    uint32_t TransactionId = 0;
    bool operator==(const StructureRow&) const = default;
};

// A sort by a column of the grid: each node's children (and the hosts)
// ordered by that column, equal ones kept in the tree's own order.
struct StructureSort {
    enum Column { kNone = -1, kName = 0, kCount = 1, kSize = 2 };
    int column = kNone;
    bool ascending = true;
};

class StructureTree {
public:
    // 1: outgoing transactions, 0: incoming.
    void Rebuild(const std::vector<const TransactionRecord*>& records, int direction);
    void Add(const TransactionRecord& record);
    void Update(const TransactionRecord& record);
    void Remove(uint32_t transactionId);
    void Clear();

    // The rows as the grid lists them: hosts in arrival order, under each
    // node its folders in byte order and then its leaves in arrival order;
    // the children of collapsed nodes are left out.
    std::vector<StructureRow> Rows(const StructureSort& sort = {}) const;
    bool HasTotal() const { return hasTotal_; }
    int64_t TotalCount() const { return totalCount_; }
    int64_t TotalBytes() const { return totalBytes_; }
    const StructureNode* FindNode(const std::string& key) const;
    // A double-click on a node: its transaction for a leaf, else the node is
    // opened or closed and 0 is returned.
    uint32_t Activate(const std::string& key, uint32_t leafId);
    int Direction() const { return direction_; }

private:
    StructureNode* FindOrCreateNode(StructureNode* parent, const std::string& name);
    void AddToTotals(StructureNode* from, int64_t bytes, int64_t count);

    int direction_ = 1;
    std::vector<std::unique_ptr<StructureNode>> hosts_;
    std::unordered_map<std::string, StructureNode*> nodes_;  // hosts and folders by key
    std::unordered_map<uint32_t, StructureNode*> leaves_;
    uint64_t sequence_ = 0;
    bool hasTotal_ = false;
    int64_t totalCount_ = 0;
    int64_t totalBytes_ = 0;
};

}  // namespace corvane

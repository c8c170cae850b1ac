#include "ui/views/analysis/StructureTree.h"

#include <algorithm>

#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

// The folders of a path and its last segment: tokens at "/", trimmed, up to
// the first empty one.
void SplitPath(std::string_view path, std::vector<std::string>& folders, std::string& leaf) {
    std::vector<std::string> tokens;
    while (true) {
        const size_t slash = path.find('/');
        std::string token = modeltext::Trim(path.substr(0, slash));
        if (token.empty()) break;
        tokens.push_back(std::move(token));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (tokens.empty()) return;
    leaf = std::move(tokens.back());
    tokens.pop_back();
    folders = std::move(tokens);
}

std::string JoinKey(const std::string* parent, const std::string& name) {
    if (!parent) return name;
    std::string key;
    key.reserve(parent->size() + 1 + name.size());
    key.append(*parent).append(1, '/').append(name);
    return key;
}

void AppendRows(const StructureNode& node, int depth, std::vector<StructureRow>& rows) {
    rows.push_back({depth, node.Name, node.Count, static_cast<double>(node.Bytes) / 1024.0, node.TransactionId});
    if (node.Leaf || !node.Expanded) return;
    for (const auto& [name, folder] : node.Folders) AppendRows(*folder, depth + 1, rows);
    for (const auto& [seq, leaf] : node.Leaves) AppendRows(*leaf, depth + 1, rows);
}

}  // namespace

void StructureTree::Clear() {
    hosts_.clear();
    nodes_.clear();
    leaves_.clear();
    hasTotal_ = false;
    totalCount_ = 0;
    totalBytes_ = 0;
}

void StructureTree::Rebuild(const std::vector<const TransactionRecord*>& records, int direction) {
    direction_ = direction;
    Clear();
    for (const TransactionRecord* r : records)
        if (r) Add(*r);
}

StructureNode* StructureTree::FindOrCreateNode(StructureNode* parent, const std::string& name) {
    std::string key = JoinKey(parent ? &parent->Key : nullptr, name);
    auto found = nodes_.find(key);
    if (found != nodes_.end()) return found->second;
    auto node = std::make_unique<StructureNode>();
    node->Name = name;
    node->Key = key;
    node->Parent = parent;
    StructureNode* raw = node.get();
    if (parent)
        parent->Folders.emplace(name, std::move(node));
    else
        hosts_.push_back(std::move(node));
    nodes_.emplace(std::move(key), raw);
    return raw;
}

void StructureTree::AddToTotals(StructureNode* from, int64_t bytes, int64_t count) {
    for (StructureNode* n = from; n; n = n->Parent) {
        n->Count += count;
        n->Bytes += bytes;
    }
    hasTotal_ = true;
    totalCount_ += count;
    totalBytes_ += bytes;
}

void StructureTree::Add(const TransactionRecord& r) {
    if (r.IsClient != direction_ || leaves_.count(r.Id)) return;
    std::string_view path = r.UrlPath;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    StructureNode* node = FindOrCreateNode(nullptr, r.ServerName.empty() ? r.IpAddr : r.ServerName);
    std::vector<std::string> folders;
    std::string segment;
    SplitPath(path, folders, segment);
    for (const std::string& f : folders) node = FindOrCreateNode(node, f);
    auto leaf = std::make_unique<StructureNode>();
    leaf->Leaf = true;
    // A leaf without a segment or extra information is the host's root, "/".
    leaf->Name = segment.empty() && r.ExtraInfo.empty() ? std::string(1, '/') : segment + r.ExtraInfo;
    leaf->Key = JoinKey(&node->Key, leaf->Name);
    leaf->Count = 1;
    leaf->Bytes = RecordByteSize64(r);
    leaf->TransactionId = r.Id;
    leaf->Parent = node;
    leaf->Sequence = ++sequence_;
    StructureNode* raw = leaf.get();
    node->Leaves.emplace(raw->Sequence, std::move(leaf));
    leaves_.emplace(r.Id, raw);
    AddToTotals(node, raw->Bytes, 1);
}

void StructureTree::Update(const TransactionRecord& r) {
    if (r.IsClient != direction_) return;
    auto it = leaves_.find(r.Id);
    if (it == leaves_.end()) return;
    StructureNode* leaf = it->second;
    const int64_t now = RecordByteSize64(r);
    const int64_t delta = now - leaf->Bytes;
    leaf->Bytes = now;
    AddToTotals(leaf->Parent, delta, 0);
}

void StructureTree::Remove(uint32_t transactionId) {
    auto it = leaves_.find(transactionId);
    if (it == leaves_.end()) return;
    StructureNode* leaf = it->second;
    leaves_.erase(it);
    StructureNode* node = leaf->Parent;
    AddToTotals(node, -leaf->Bytes, -1);
    node->Leaves.erase(leaf->Sequence);
    // Folders and hosts left empty go too.
    while (node && node->Folders.empty() && node->Leaves.empty()) {
        StructureNode* parent = node->Parent;
        nodes_.erase(node->Key);
        if (parent) {
            parent->Folders.erase(node->Name);
        } else {
            hosts_.erase(std::find_if(hosts_.begin(), hosts_.end(),
                                      [node](const std::unique_ptr<StructureNode>& h) { return h.get() == node; }));
        }
        node = parent;
    }
}

std::vector<StructureRow> StructureTree::Rows() const {
    std::vector<StructureRow> rows;
    for (const auto& host : hosts_) AppendRows(*host, 0, rows);
    return rows;
}

const StructureNode* StructureTree::FindNode(const std::string& key) const {
    auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second;
}

uint32_t StructureTree::Activate(const std::string& key, uint32_t leafId) {
    if (leafId != 0 && leaves_.count(leafId)) return leafId;
    auto it = nodes_.find(key);
    if (it != nodes_.end()) it->second->Expanded = !it->second->Expanded;
    return 0;
}

}  // namespace corvane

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

// Names compare as the grid's text columns do: letters ignoring case.
int CompareNames(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(modeltext::LowerChar(a[i]));
        const auto cb = static_cast<unsigned char>(modeltext::LowerChar(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareBy(const StructureNode& a, const StructureNode& b, int column) {
    switch (column) {
        case StructureSort::kName: return CompareNames(a.Name, b.Name);
        case StructureSort::kCount: return a.Count == b.Count ? 0 : (a.Count < b.Count ? -1 : 1);
        case StructureSort::kSize: return a.Bytes == b.Bytes ? 0 : (a.Bytes < b.Bytes ? -1 : 1);
        default: return 0;
    }
}

void SortSiblings(std::vector<const StructureNode*>& nodes, const StructureSort& sort) {
    if (sort.column == StructureSort::kNone) return;
    std::stable_sort(nodes.begin(), nodes.end(), [&](const StructureNode* a, const StructureNode* b) {
        const int c = CompareBy(*a, *b, sort.column);
        return sort.ascending ? c < 0 : c > 0;
    });
}

void AppendRows(const StructureNode& node, int depth, const StructureSort& sort, std::vector<StructureRow>& rows) {
    rows.push_back({depth, node.Name, node.Count, static_cast<double>(node.Bytes) / 1024.0, node.TransactionId});
    if (node.Leaf || !node.Expanded) return;
    std::vector<const StructureNode*> children;
    children.reserve(node.Folders.size() + node.Leaves.size());
    for (const auto& [name, folder] : node.Folders) children.push_back(folder.get());
    for (const auto& [seq, leaf] : node.Leaves) children.push_back(leaf.get());
    SortSiblings(children, sort);
    for (const StructureNode* child : children) AppendRows(*child, depth + 1, sort, rows);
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

std::vector<StructureRow> StructureTree::Rows(const StructureSort& sort) const {
    std::vector<const StructureNode*> hosts;
    hosts.reserve(hosts_.size());
    for (const auto& host : hosts_) hosts.push_back(host.get());
    SortSiblings(hosts, sort);
    std::vector<StructureRow> rows;
    for (const StructureNode* host : hosts) AppendRows(*host, 0, sort, rows);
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

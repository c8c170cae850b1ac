#include "ui/views/analysis/StructureTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

class StructureTreeTest : public ::testing::Test {
protected:
    TransactionRecord& Add(uint32_t id, const char* host, const char* path, const char* extra = "", int client = 1) {
        auto r = std::make_unique<TransactionRecord>();
        r->Id = id;
        r->ServerName = host;
        r->IpAddr = "192.0.2.7";
        r->UrlPath = path;
        r->ExtraInfo = extra;
        r->IsClient = client;
        r->Request.HeaderText = std::string(100 + id, 'h');
        r->Response.ContentSizeRaw = static_cast<int>(1000 * id);
        records_.push_back(std::move(r));
        tree_.Add(*records_.back());
        return *records_.back();
    }
    std::vector<std::pair<int, std::string>> Shape() const {
        std::vector<std::pair<int, std::string>> out;
        for (const StructureRow& r : tree_.Rows()) out.emplace_back(r.Depth, r.Name);
        return out;
    }
    // Every node's count and size are those of its leaves; the total is all of them.
    void ExpectSumsOfLeaves() const {
        std::vector<StructureRow> rows = tree_.Rows();
        int64_t count = 0;
        double kb = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].TransactionId != 0) {
                count += 1;
                kb += rows[i].SizeKb;
                continue;
            }
            int64_t subCount = 0;
            double subKb = 0;
            for (size_t j = i + 1; j < rows.size() && rows[j].Depth > rows[i].Depth; ++j) {
                if (rows[j].TransactionId == 0) continue;
                ++subCount;
                subKb += rows[j].SizeKb;
            }
            EXPECT_EQ(rows[i].Count, subCount) << rows[i].Name;
            EXPECT_NEAR(rows[i].SizeKb, subKb, 1e-6) << rows[i].Name;
        }
        EXPECT_EQ(tree_.TotalCount(), count);
        EXPECT_NEAR(static_cast<double>(tree_.TotalBytes()) / 1024.0, kb, 1e-6);
    }

    StructureTree tree_;
    std::vector<std::unique_ptr<TransactionRecord>> records_;
};

using TreeShape = std::vector<std::pair<int, std::string>>;

// A sort orders the hosts and, under each node, its children by the column,
// folders and leaves together, and keeps every child under its parent;
// equal keys keep the tree's own order.
TEST_F(StructureTreeTest, ASortOrdersEachLevelByTheColumnAndKeepsChildrenUnderTheirParents) {
    Add(1, "b.test", "/z/one.js");
    Add(2, "b.test", "/a.css");
    Add(3, "A.test", "/x");
    Add(4, "b.test", "/z/two.js");
    Add(5, "c.test", "/y");
    using Shape = std::vector<std::pair<int, std::string>>;
    const auto shape = [&](StructureSort sort) {
        Shape out;
        for (const StructureRow& r : tree_.Rows(sort)) out.emplace_back(r.Depth, r.Name);
        return out;
    };
    struct Case {
        const char* name;
        StructureSort sort;
        Shape expected;
    };
    const Case cases[] = {
        {"unsorted: hosts as they came, folders before leaves",
         {},
         {{0, "b.test"}, {1, "z"}, {2, "one.js"}, {2, "two.js"}, {1, "a.css"}, {0, "A.test"}, {1, "x"},
          {0, "c.test"}, {1, "y"}}},
        {"name ascending, letters ignoring case",
         {StructureSort::kName, true},
         {{0, "A.test"}, {1, "x"}, {0, "b.test"}, {1, "a.css"}, {1, "z"}, {2, "one.js"}, {2, "two.js"},
          {0, "c.test"}, {1, "y"}}},
        {"name descending",
         {StructureSort::kName, false},
         {{0, "c.test"}, {1, "y"}, {0, "b.test"}, {1, "z"}, {2, "two.js"}, {2, "one.js"}, {1, "a.css"},
          {0, "A.test"}, {1, "x"}}},
        {"count descending: the busiest host first, ties in arrival order",
         {StructureSort::kCount, false},
         {{0, "b.test"}, {1, "z"}, {2, "one.js"}, {2, "two.js"}, {1, "a.css"}, {0, "A.test"}, {1, "x"},
          {0, "c.test"}, {1, "y"}}},
        {"size ascending: the leaf of id 2 is smaller than the folder of 1 and 4",
         {StructureSort::kSize, true},
         {{0, "A.test"}, {1, "x"}, {0, "c.test"}, {1, "y"}, {0, "b.test"}, {1, "a.css"}, {1, "z"}, {2, "one.js"},
          {2, "two.js"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(c.sort), c.expected);
    }
}

TEST_F(StructureTreeTest, FoldersBeforeLeavesInByteOrder) {
    Add(1, "h", "/a/b/c.js", "?x=1");
    EXPECT_EQ(Shape(), (TreeShape{{0, "h"}, {1, "a"}, {2, "b"}, {3, "c.js?x=1"}}));
    Add(2, "h", "/a/d");
    EXPECT_EQ(Shape(), (TreeShape{{0, "h"}, {1, "a"}, {2, "b"}, {3, "c.js?x=1"}, {2, "d"}}));

    tree_.Clear();
    Add(3, "g", "/b/2");
    Add(4, "g", "/x.js");
    Add(5, "g", "/z/1");
    Add(6, "g", "/B/1");  // byte order: upper case first
    EXPECT_EQ(Shape(), (TreeShape{{0, "g"}, {1, "B"}, {2, "1"}, {1, "b"}, {2, "2"}, {1, "z"}, {2, "1"}, {1, "x.js"}}));
}

TEST_F(StructureTreeTest, RootPathsHostsAndDirection) {
    Add(1, "h", "/");
    Add(2, "", "/p");
    Add(3, "h", "", "?q");
    Add(4, "h", "/a//b");   // stops at the empty segment
    Add(5, "h", "/in", "", 0);  // incoming: not in the outgoing tree
    EXPECT_EQ(Shape(), (TreeShape{{0, "h"}, {1, "/"}, {1, "?q"}, {1, "a"}, {0, "192.0.2.7"}, {1, "p"}}));
    EXPECT_EQ(tree_.TotalCount(), 4);
    std::vector<const TransactionRecord*> all;
    for (const auto& r : records_) all.push_back(r.get());
    tree_.Rebuild(all, 0);
    EXPECT_EQ(Shape(), (TreeShape{{0, "h"}, {1, "in"}}));
}

TEST_F(StructureTreeTest, RemovalCascadesAndTotalsFollow) {
    Add(1, "h", "/a/b/leaf");
    Add(2, "k", "/x");
    EXPECT_EQ(tree_.TotalCount(), 2);
    tree_.Remove(1);
    EXPECT_EQ(Shape(), (TreeShape{{0, "k"}, {1, "x"}}));
    EXPECT_EQ(tree_.FindNode("h/a"), nullptr);
    EXPECT_EQ(tree_.TotalCount(), 1);
    tree_.Remove(1);  // gone already
    tree_.Remove(2);
    EXPECT_TRUE(tree_.Rows().empty());
    EXPECT_EQ(tree_.TotalCount(), 0);
    EXPECT_EQ(tree_.TotalBytes(), 0);
    EXPECT_TRUE(tree_.HasTotal());
}

TEST_F(StructureTreeTest, SumsEqualTheirLeavesAfterGrowthAndRemoval) {
    std::mt19937 gen(5);
    const char* hosts[] = {"a.test", "b.test", "c.test"};
    const char* folders[] = {"x", "y", "z"};
    for (uint32_t id = 1; id <= 60; ++id) {
        std::string path = "/" + std::string(folders[gen() % 3]) + "/" + folders[gen() % 3] + "/f" + std::to_string(id);
        Add(id, hosts[gen() % 3], path.c_str());
    }
    ExpectSumsOfLeaves();
    // Growth: bodies and header texts both change.
    for (auto& r : records_) {
        if (r->Id % 3 != 0) continue;
        r->Response.ContentSizeRaw += 7777;
        r->Response.HeaderText += std::string(300, 'r');
        r->Response.WebSocketBytesOnWire = 12345;
        tree_.Update(*r);
    }
    ExpectSumsOfLeaves();
    for (uint32_t id = 1; id <= 60; id += 2) tree_.Remove(id);
    ExpectSumsOfLeaves();
    EXPECT_EQ(tree_.TotalCount(), 30);
    // Past 2 GiB a leaf's size is still summed whole.
    records_[1]->Request.ContentSizeRaw = INT32_MAX;
    records_[1]->Response.ContentSizeRaw = INT32_MAX;
    tree_.Update(*records_[1]);
    ExpectSumsOfLeaves();
    EXPECT_GT(tree_.TotalBytes(), int64_t{2} * INT32_MAX);
}

TEST_F(StructureTreeTest, ActivateSelectsALeafOrTogglesANode) {
    Add(9, "h", "/a/b");
    EXPECT_EQ(tree_.Activate("h/a/b", 9), 9u);
    EXPECT_EQ(tree_.Activate("h/a", 0), 0u);
    EXPECT_EQ(Shape(), (TreeShape{{0, "h"}, {1, "a"}}));
    tree_.Activate("h/a", 0);
    EXPECT_EQ(Shape().size(), 3u);
}

}  // namespace
}  // namespace corvane

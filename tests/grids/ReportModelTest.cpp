#include "ui/grids/ReportModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>

#include <string>
#include <vector>

namespace corvane {
namespace {

ReportColumn Col(int item, std::string caption, bool visible = true) {
    ReportColumn c;
    c.ItemIndex = item;
    c.Caption = std::move(caption);
    c.Visible = visible;
    return c;
}

// Two columns: 0 a name (text), 1 a size (number, 3 decimals).
class ReportModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.AddColumn(Col(0, "Name"));
        model.AddColumn(Col(1, "Size"));
    }

    ReportRecord& Add(std::string name, double size, ReportRecord* parent = nullptr) {
        auto r = std::make_unique<ValueRecord>();
        r->SetText(0, std::move(name));
        r->SetNumber(1, size, 3);
        return model.AddRecord(std::move(r), parent);
    }

    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const ShownRow& row : model.ShownRows())
            out.push_back(std::string(row.Depth, '>') + row.Record->Caption(0));
        return out;
    }

    ReportModel model;
};

using Names = std::vector<std::string>;

TEST_F(ReportModelTest, TreeShowsChildrenOnlyUnderExpandedParents) {
    ReportRecord& conn = Add("conn", 0);
    Add("b", 2, &conn);
    ReportRecord& a = Add("a", 1, &conn);
    Add("a1", 1, &a);
    Add("top", 5);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"conn", ">b", ">a", ">>a1", "top"}));

    a.SetExpanded(false);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"conn", ">b", ">a", "top"}));

    conn.SetExpanded(false);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"conn", "top"}));
}

TEST_F(ReportModelTest, FilteredParentStaysWhileADescendantIsShownEvenCollapsed) {
    ReportRecord& conn = Add("connection", 0);
    Add("api.example", 1, &conn);
    Add("cdn.example", 1, &conn);
    Add("other", 1);
    model.SetFilterText("API");
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"connection", ">api.example"}));

    conn.SetExpanded(false);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"connection"}));

    model.SetFilterText("nothing matches");
    model.Populate();
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ReportModelTest, FilterTextSearchesVisibleColumnsOnly) {
    Add("alpha", 12.5);
    Add("beta", 7);
    struct Case {
        const char* text;
        bool sizeVisible;
        Names shown;
    };
    const Case cases[] = {
        {"", true, {"alpha", "beta"}},
        {"ALP", true, {"alpha"}},
        {"12.500", true, {"alpha"}},  // a number cell is searched as it is shown
        {"12.500", false, {}},         // a hidden column is not searched
        {"zz", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model.FindColumn(1)->Visible = c.sizeVisible;
        model.SetFilterText(c.text);
        model.Populate();
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(ReportModelTest, FilterTextFindsEveryByteAFormattedNumberShows) {
    Add("minus", -2.5);
    Add("endless", std::numeric_limits<double>::infinity());
    Add("nothing", std::numeric_limits<double>::quiet_NaN());
    const std::pair<const char*, Names> cases[] = {
        {"-2.5", {"minus"}},
        {"INF", {"endless"}},
        {"nan", {"nothing"}},
        {"2.5x", {}},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        model.SetFilterText(text);
        model.Populate();
        EXPECT_EQ(Shown(), shown);
    }
}

class HideByName : public ReportRecordFilter {
public:
    bool IsRecordHidden(const ReportRecord& record, std::string_view filterText) const override {
        seenText = std::string(filterText);
        return record.Caption(0) == hidden;
    }
    uint64_t FilterRevision() const override { return revision; }
    uint64_t revision = 0;
    std::string hidden;
    mutable std::string seenText;
};

TEST_F(ReportModelTest, RecordFilterHookDecidesInsteadOfTheBuiltInTest) {
    Add("keep", 1);
    Add("drop", 2);
    auto flagged = std::make_unique<ValueRecord>(std::vector<std::string>{"flagged"});
    flagged->SetFiltered(true);
    model.AddRecord(std::move(flagged));

    model.Populate();
    EXPECT_EQ(Shown(), (Names{"keep", "drop"})) << "a record that filters itself is hidden without a hook";

    HideByName hook;
    hook.hidden = "drop";
    model.SetRecordFilter(&hook);
    model.SetFilterText("keep");
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"keep", "flagged"}));
    EXPECT_EQ(hook.seenText, "keep");

    model.SetRecordFilter(nullptr);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"keep"}));
}

TEST_F(ReportModelTest, SortIsStableNumbersByValueTextByFoldedBytes) {
    Add("b", 10);
    Add("B", 9.5);
    Add("a", 10);
    Add("_x", 100);
    Add("C", 2);
    model.SetSortOrder({{1, true}});
    model.Populate();
    // 9.5 < 10 < 100 by value (as text "100.000" would sort before "9.500");
    // the two 10s keep their insertion order.
    EXPECT_EQ(Shown(), (Names{"C", "B", "b", "a", "_x"}));
    model.SetSortOrder({{1, false}});
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"_x", "b", "a", "B", "C"})) << "descending, equal values still in insertion order";

    model.SetSortOrder({{0, true}});
    model.Populate();
    // Letters fold to lower case (0x61 and up), so "_" (0x5F) comes first,
    // though it sorts after "C" unfolded; "b" and "B" are equal and keep
    // their order.
    EXPECT_EQ(Shown(), (Names{"_x", "a", "b", "B", "C"}));

    model.SetSortOrder({{0, false}});
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"C", "b", "B", "a", "_x"}));

    model.SetSortOrder({{1, false}, {0, true}});
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"_x", "a", "b", "B", "C"}));
}

TEST_F(ReportModelTest, TextSortOrdersSharedPrefixesAndMergesNewRowsByTheWholeText) {
    // Every text shares "https://"; they differ around the eighth byte after
    // it, one is that prefix alone, and two differ only in case.
    for (const char* url : {"https://b", "https://abcdefghi", "https://ab", "https://", "HTTPS://AB",
                            "https://abcdefgg", "https://a", "https://abcdefgh"})
        Add(url, 1);
    const Names ascending{"https://",         "https://a",        "https://ab",        "HTTPS://AB",
                          "https://abcdefgg", "https://abcdefgh", "https://abcdefghi", "https://b"};
    model.SetSortOrder({{0, true}});
    model.Populate();
    EXPECT_EQ(Shown(), ascending);

    model.SetSortOrder({{0, false}});
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"https://b", "https://abcdefghi", "https://abcdefgh", "https://abcdefgg", "https://ab",
                              "HTTPS://AB", "https://a", "https://"}))
        << "descending, the equal texts still in insertion order";

    // New rows, one of them without the shared prefix, are merged in.
    model.SetSortOrder({{0, true}});
    model.Populate();
    Add("https://abcdefgh0", 1);
    Add("http://z", 1);
    Add("https://AA", 1);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"http://z", "https://", "https://a", "https://AA", "https://ab", "HTTPS://AB",
                              "https://abcdefgg", "https://abcdefgh", "https://abcdefgh0", "https://abcdefghi",
                              "https://b"}));
}

// Texts that share long beginnings of every length, end inside and at the
// edges of eight-byte steps, hold zero bytes and differ only in case: the
// sort must give the order of whole folded texts, equal ones in insertion
// order, both ways.
TEST_F(ReportModelTest, TextSortMatchesWholeTextOrderForTextsSharingLongBeginnings) {
    std::mt19937 gen(7);
    const std::string alphabet("aAb/\0", 5);
    const std::vector<std::string> stems = {"", "https://api.example.com/items/", "https://api.example.com/itemz",
                                            "https://cdn.example.net/", std::string("x\0y", 3)};
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string t = stems[gen() % stems.size()];
        const size_t tail = gen() % 20;
        for (size_t k = 0; k < tail; ++k) t += alphabet[gen() % alphabet.size()];
        texts.push_back(t);
        Add(t, 1);
    }
    auto folded = [](std::string t) {
        for (char& c : t) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return t;
    };
    for (const bool ascending : {true, false}) {
        std::vector<size_t> order(texts.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int c = folded(texts[a]).compare(folded(texts[b]));
            return ascending ? c < 0 : c > 0;
        });
        Names expected;
        for (size_t i : order) expected.push_back(texts[i]);
        model.SetSortOrder({{0, ascending}});
        model.Populate();
        EXPECT_EQ(Shown(), expected) << (ascending ? "ascending" : "descending");
    }
}

TEST_F(ReportModelTest, ChangedRowsKeepOrLeaveTheirPlacesInTheSortByTheirNewKeys) {
    Add("a", 1);
    auto& b = static_cast<ValueRecord&>(Add("b", 2));
    auto& c = static_cast<ValueRecord&>(Add("c", 3));
    Add("e", 4);
    auto& g = static_cast<ValueRecord&>(Add("g", 5));
    model.SetSortOrder({{0, true}});
    model.Populate();
    ASSERT_EQ(Shown(), (Names{"a", "b", "c", "e", "g"}));

    // Two changed neighbours: "f" still lies between "a" and the other's new
    // "z", yet once "z" has gone to the end it must follow "e".
    b.SetText(0, "f");
    c.SetText(0, "z");
    model.MarkRecordChanged(&b);
    model.MarkRecordChanged(&c);
    // A lone change of another cell keeps the row's place.
    g.SetNumber(1, 50, 3);
    model.MarkRecordChanged(&g);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"a", "e", "f", "g", "z"}));
    // A lone change of the sorted cell moves it.
    g.SetText(0, "0");
    model.MarkRecordChanged(&g);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"0", "a", "e", "f", "z"}));
}

TEST_F(ReportModelTest, AChangedRowThatKeepsItsPlaceIsShownOrHiddenByItsNewVerdict) {
    Add("keep one", 1);
    auto& b = static_cast<ValueRecord&>(Add("keep two", 2));
    Add("keep three", 3);
    model.SetSortOrder({{1, true}});
    model.SetFilterText("keep");
    model.Populate();
    ASSERT_EQ(Shown(), (Names{"keep one", "keep two", "keep three"}));
    b.SetText(0, "gone");
    model.MarkRecordChanged(&b);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"keep one", "keep three"}));
    b.SetText(0, "keep again");
    model.MarkRecordChanged(&b);
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"keep one", "keep again", "keep three"}));
}

TEST_F(ReportModelTest, SortAppliesAtEveryTreeLevel) {
    ReportRecord& p = Add("p", 1);
    Add("z", 3, &p);
    Add("y", 1, &p);
    Add("a", 2);
    model.SetSortOrder({{1, true}});
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"p", ">y", ">z", "a"}));
}

TEST_F(ReportModelTest, SelectionFocusAndTopRowFollowTheirRecordsAcrossPopulates) {
    std::vector<ReportRecord*> r;
    for (int i = 0; i < 6; ++i) r.push_back(&Add("row" + std::to_string(i), 6 - i));
    model.Populate();
    model.SetSelection({r[4], r[1]});
    model.SetFocusedRecord(r[4]);
    model.SetTopRowIndex(2);  // r[2]

    model.SetSortOrder({{1, true}});  // reverses the rows
    model.Populate();
    EXPECT_EQ(model.SelectedRecords(), (std::vector<ReportRecord*>{r[4], r[1]})) << "display order";
    EXPECT_EQ(model.FocusedRecord(), r[4]);
    EXPECT_EQ(model.TopRowIndex(), model.FindShownRow(r[2]));
    EXPECT_EQ(model.TopRowIndex(), 3);

    // Records the filter hides leave the selection and the focus.
    model.SetFilterText("row1");
    model.Populate();
    EXPECT_EQ(model.SelectedRecords(), (std::vector<ReportRecord*>{r[1]}));
    EXPECT_EQ(model.FocusedRecord(), nullptr);
    EXPECT_EQ(model.TopRowIndex(), 0) << "the top record is gone; the index is clamped";
}

TEST_F(ReportModelTest, SelectionTakesOnlyShownRows) {
    ReportRecord& p = Add("p", 1);
    ReportRecord& child = Add("c", 1, &p);
    p.SetExpanded(false);
    ReportRecord& pinned = model.AddHeaderRecord(std::make_unique<ValueRecord>(std::vector<std::string>{"h"}));
    model.Populate();
    model.SetSelection({&child, &pinned, &p});
    EXPECT_EQ(model.SelectedRecords(), (std::vector<ReportRecord*>{&p}));
}

TEST_F(ReportModelTest, PinnedRowsAreNeitherFilteredSortedNorPartOfTheBody) {
    model.AddHeaderRecord(std::make_unique<ValueRecord>(std::vector<std::string>{"General"}));
    model.AddFooterRecord(std::make_unique<ValueRecord>(std::vector<std::string>{"Total"}));
    Add("body", 1);
    model.SetFilterText("body");
    model.Populate();
    EXPECT_EQ(Shown(), (Names{"body"}));
    ASSERT_EQ(model.HeaderRecords().size(), 1u);
    EXPECT_EQ(model.HeaderRecords()[0]->Caption(0), "General");
    EXPECT_EQ(model.FooterRecords()[0]->Caption(0), "Total");
    model.ClearRecords();
    EXPECT_EQ(model.HeaderRecords().size(), 1u) << "clearing the body keeps the pinned rows";
}

TEST_F(ReportModelTest, RemovingARecordDropsItsRowsSelectionAndFocusAtOnce) {
    ReportRecord& p = Add("p", 1);
    ReportRecord& c = Add("c", 1, &p);
    ReportRecord& other = Add("other", 2);
    model.Populate();
    model.SetSelection({&c, &other});
    model.SetFocusedRecord(&c);
    model.SetTopRowIndex(2);

    EXPECT_TRUE(model.RemoveRecord(&p));
    EXPECT_EQ(Shown(), (Names{"other"})) << "no shown row may point to a freed record";
    EXPECT_EQ(model.SelectedRecords(), (std::vector<ReportRecord*>{&other}));
    EXPECT_EQ(model.FocusedRecord(), nullptr);
    EXPECT_EQ(model.TopRowIndex(), 0);
    EXPECT_EQ(model.FindShownRow(&other), 0);
    ValueRecord stranger;
    EXPECT_FALSE(model.RemoveRecord(&stranger)) << "not a record of this model";
}

TEST_F(ReportModelTest, UpdateLockAnnouncesOnceAtTheOutermostEnd) {
    int announced = 0;
    model.SetChangeListener([&] { ++announced; });
    Add("a", 1);
    {
        ReportUpdateLock outer(model);
        model.Populate();
        {
            ReportUpdateLock inner(model);
            model.ClearSelection();
        }
        EXPECT_EQ(announced, 0);
        EXPECT_TRUE(model.IsUpdateLocked());
    }
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(model.IsUpdateLocked());
    model.EndUpdate();  // unmatched: no underflow, no announcement
    model.Populate();
    EXPECT_EQ(announced, 2);
}

TEST_F(ReportModelTest, CopiesSelectedRowsAsTabSeparatedVisibleCaptions) {
    model.AddColumn(Col(2, "Note", false));
    auto make = [&](std::string name, double size, std::string note) {
        auto r = std::make_unique<ValueRecord>();
        r->SetText(0, std::move(name));
        r->SetNumber(1, size, 3);
        r->SetText(2, std::move(note));
        return &model.AddRecord(std::move(r));
    };
    ReportRecord* a = make("a\tb", 1.5, "hidden");
    make("skip", 0, "");
    ReportRecord* c = make("line\nbreak", 2, "x");
    ASSERT_TRUE(model.MoveColumn(1, 0));
    model.Populate();
    model.SetSelection({c, a});
    EXPECT_EQ(model.CopySelectedRowsText(), "1.500\ta b\n2.000\tline break\n");
    model.ClearSelection();
    EXPECT_EQ(model.CopySelectedRowsText(), "");
}

TEST_F(ReportModelTest, AFlatSortedBodyMergesChangesAndAnswersEveryLookup) {
    std::vector<ReportRecord*> records;
    for (int i = 0; i < 200; ++i) records.push_back(&Add("n" + std::to_string(i), (i * 37) % 11));
    model.SetSortOrder({{1, true}});
    model.SetFilterText("n");
    model.Populate();
    model.SetSelection({records[5], records[150]});
    model.SetFocusedRecord(records[150]);
    // Changes: new keys for some, a few filtered out, new records.
    for (int i = 0; i < 200; i += 9) {
        static_cast<ValueRecord*>(records[static_cast<size_t>(i)])->SetNumber(1, (i * 13) % 7, 3);
        model.MarkRecordChanged(records[static_cast<size_t>(i)]);
    }
    static_cast<ValueRecord*>(records[150])->SetText(0, "zzz");
    model.MarkRecordChanged(records[150]);
    for (int i = 200; i < 230; ++i) records.push_back(&Add("n" + std::to_string(i), i % 4));
    model.Populate();

    // The expected rows: the visible records by size, equal sizes in insertion order.
    std::vector<ReportRecord*> expected;
    for (ReportRecord* r : records)
        if (r->Caption(0) != "zzz") expected.push_back(r);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ReportRecord* a, const ReportRecord* b) { return a->Number(1) < b->Number(1); });
    ASSERT_EQ(model.ShownRowCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(model.ShownRowAt(i).Record, expected[i]) << i;
    EXPECT_EQ(model.SelectedRecords(), std::vector<ReportRecord*>{records[5]}) << "the hidden one left the selection";
    EXPECT_EQ(model.FocusedRecord(), nullptr);
    for (size_t i = 0; i < records.size(); ++i) {
        const auto at = std::find(expected.begin(), expected.end(), records[i]);
        const int want = at == expected.end() ? -1 : static_cast<int>(at - expected.begin());
        EXPECT_EQ(model.FindShownRow(records[i]), want) << "record " << i;
    }
}

// New rows join a flat sorted, filtered body at their places among the old
// ones; runs of changed rows that still fit keep their places, others move,
// and verdicts follow; selection, focus and the top row follow their records.
TEST_F(ReportModelTest, SortedFilteredBodyTakesNewAndChangedRowsAtTheirPlaces) {
    struct Change {
        int index;  // of the records added at first
        const char* name;
    };
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> added;
        std::vector<Change> changed;
        Names shown;
    };
    const std::vector<Case> cases = {
        {"new rows among old, first and last", {"k3", "k5", "k7"}, {"k6", "k1", "k9", "k4"}, {}, {"k1", "k3", "k4", "k5", "k6", "k7", "k9"}},
        {"equal keys after the older rows", {"k2", "k2", "k4"}, {"k2"}, {}, {"k2", "k2", "k2", "k4"}},
        {"new rows the filter hides", {"k3", "k5"}, {"x4", "k4", "x1"}, {}, {"k3", "k4", "k5"}},
        {"a run of changed neighbours that still fits", {"k1", "k3", "k5", "k7"}, {"k4"}, {{1, "k2"}, {2, "k6"}}, {"k1", "k2", "k4", "k6", "k7"}},
        {"a run whose order inside changed", {"k1", "k3", "k5", "k7"}, {}, {{1, "k6"}, {2, "k2"}}, {"k1", "k2", "k6", "k7"}},
        {"a changed row moving while new rows come", {"k1", "k3", "k5"}, {"k2"}, {{0, "k9"}}, {"k2", "k3", "k5", "k9"}},
        {"a changed row the filter now hides", {"k1", "k3", "k5"}, {"k4"}, {{1, "x3"}}, {"k1", "k4", "k5"}},
        {"a hidden row the filter now shows", {"k1", "x3", "k5"}, {"k0"}, {{1, "k3"}}, {"k0", "k1", "k3", "k5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.ClearRecords();
        std::vector<ValueRecord*> records;
        for (const std::string& name : c.before) records.push_back(static_cast<ValueRecord*>(&Add(name, 0)));
        model.SetSortOrder({{0, true}});
        model.SetFilterText("k");
        model.Populate();
        // The last shown row stays selected, focused and on top.
        ReportRecord* kept = model.ShownRowAt(model.ShownRowCount() - 1).Record;
        model.SetSelection({kept});
        model.SetFocusedRecord(kept);
        model.SetTopRowIndex(static_cast<int>(model.ShownRowCount()) - 1);
        for (const std::string& name : c.added) Add(name, 0);
        for (const Change& change : c.changed) {
            records[static_cast<size_t>(change.index)]->SetText(0, change.name);
            model.MarkRecordChanged(records[static_cast<size_t>(change.index)]);
        }
        model.Populate();
        EXPECT_EQ(Shown(), c.shown);
        for (size_t i = 0; i < model.ShownRowCount(); ++i)
            EXPECT_EQ(model.FindShownRow(model.ShownRowAt(i).Record), static_cast<int>(i));
        if (model.FindShownRow(kept) < 0) continue;
        EXPECT_EQ(model.SelectedRecords(), std::vector<ReportRecord*>{kept});
        EXPECT_EQ(model.FocusedRecord(), kept);
        EXPECT_EQ(model.TopRowIndex(), model.FindShownRow(kept));
    }
}

// Many changed rows at once (they are found by a pass over the order, a few
// by searches): the rows that keep their keys keep their places, and the
// new ones come in between.
TEST_F(ReportModelTest, ManyChangedRowsKeepTheirPlacesAmongManyNewOnes) {
    std::vector<ValueRecord*> records;
    for (int i = 0; i < 2000; ++i) records.push_back(static_cast<ValueRecord*>(&Add("n", (i * 7919) % 2003)));
    model.SetSortOrder({{1, false}});
    model.Populate();
    model.SetSelection({records[10], records[1500]});
    for (int i = 0; i < 2000; i += 3) {
        records[static_cast<size_t>(i)]->SetText(0, i % 2 ? "n odd" : "n even");
        model.MarkRecordChanged(records[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < 600; ++i) records.push_back(static_cast<ValueRecord*>(&Add("n new", (i * 31) % 2003)));
    model.Populate();
    std::vector<ReportRecord*> expected(records.begin(), records.end());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ReportRecord* a, const ReportRecord* b) { return a->Number(1) > b->Number(1); });
    ASSERT_EQ(model.ShownRowCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(model.ShownRowAt(i).Record, expected[i]) << i;
        ASSERT_EQ(model.FindShownRow(expected[i]), static_cast<int>(i));
    }
    std::vector<ReportRecord*> selected{records[10], records[1500]};
    std::sort(selected.begin(), selected.end(),
              [&](const ReportRecord* a, const ReportRecord* b) { return model.FindShownRow(a) < model.FindShownRow(b); });
    EXPECT_EQ(model.SelectedRecords(), selected);
}

// Every row's key moves a little, each staying between its neighbours, so
// all keep their places; rows added next must be placed by the keys the rows
// have now, not by any the order saw before.
TEST_F(ReportModelTest, NewRowsArePlacedByTheKeysChangedRowsHaveNow) {
    std::vector<ValueRecord*> records;
    for (int i = 0; i < 1000; ++i) records.push_back(static_cast<ValueRecord*>(&Add("old", i * 10)));
    model.SetSortOrder({{1, true}});
    model.Populate();
    for (ValueRecord* r : records) {
        r->SetNumber(1, r->Number(1) + 4, 3);
        model.MarkRecordChanged(r);
    }
    model.Populate();
    for (int i = 0; i < 1000; i += 7) records.push_back(static_cast<ValueRecord*>(&Add("new", i * 10 + 2)));
    model.Populate();
    std::vector<ReportRecord*> expected(records.begin(), records.end());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ReportRecord* a, const ReportRecord* b) { return a->Number(1) < b->Number(1); });
    ASSERT_EQ(model.ShownRowCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(model.ShownRowAt(i).Record, expected[i]) << i;
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Drives two models through the same random edits, one re-testing and
// re-sorting everything at each populate and one working incrementally; the
// shown rows must always agree.
struct IncrementalCase {
    unsigned seed;
    bool flat;  // no child records: the rows can be appended
    bool sorted = false;  // flat and mostly sorted: new rows are merged into the order
    // Records each add makes: many make an order long enough to be searched
    // between fences, and changes then find rows where recent merges put them.
    int batch = 1;
};

void PrintTo(const IncrementalCase& c, std::ostream* os) {
    *os << "seed " << c.seed << (c.flat ? " flat" : " tree") << (c.sorted ? " sorted" : "") << " batch " << c.batch;
}

class IncrementalPopulateTest : public ::testing::TestWithParam<IncrementalCase> {
protected:
    IncrementalPopulateTest() {
        full.SetFullPopulate(true);
        for (ReportModel* m : {&full, &incremental}) {
            for (int item = 0; item < 3; ++item) m->AddColumn(Col(item, "c" + std::to_string(item)));
        }
    }

    static ReportRecord* Find(ReportModel& m, const std::string& id) {
        ReportRecord* found = nullptr;
        m.ForEachRecord([&](ReportRecord& r) {
            if (r.Caption(2) == id) found = &r;
        });
        return found;
    }
    static std::vector<std::string> Ids(const ReportModel& m) {
        std::vector<std::string> out;
        m.ForEachRecord([&](ReportRecord& r) { out.push_back(r.Caption(2)); });
        return out;
    }
    static std::vector<std::string> ShownIds(const ReportModel& m) {
        std::vector<std::string> out;
        for (const ShownRow& row : m.ShownRows()) out.push_back(std::to_string(row.Depth) + row.Record->Caption(2));
        return out;
    }

    unsigned Next() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }

    void Fill(ValueRecord& r, const std::string& id, unsigned name, unsigned size) {
        static const char* kNames[] = {"alpha", "Beta", "beta", "gamma", "delta", "api", "API.x"};
        r.SetText(0, kNames[name % 7]);
        r.SetNumber(1, size % 5, 1);
        r.SetText(2, id);
    }

    ReportModel full;
    ReportModel incremental;
    unsigned state = 0;
    int nextId = 0;
};

TEST_P(IncrementalPopulateTest, AgreesWithFullPopulate) {
    state = GetParam().seed;
    const bool flat = GetParam().flat;
    // Mostly unsorted when flat, so that the appending path gets work.
    const std::vector<std::vector<ReportSortKey>> sorts =
        GetParam().sorted ? std::vector<std::vector<ReportSortKey>>{{{0, true}}, {{1, false}}, {{1, true}, {0, false}}}
        : flat            ? std::vector<std::vector<ReportSortKey>>{{}, {}, {}, {{1, false}}}
                          : std::vector<std::vector<ReportSortKey>>{{}, {{0, true}}, {{1, false}}, {{1, true}, {0, false}}};
    if (GetParam().sorted)
        for (ReportModel* m : {&full, &incremental}) m->SetSortOrder(sorts[0]);
    const char* filters[] = {"", "a", "bet", "API", "zzz"};
    for (int step = 0; step < 600; ++step) {
        const std::vector<std::string> ids = Ids(full);
        const unsigned op = Next() % 10;
        const std::string pick = ids.empty() ? "" : ids[Next() % ids.size()];
        const unsigned a = Next(), b = Next();
        if (op <= 2 || ids.empty()) {
            for (int k = 0; k < GetParam().batch; ++k) {
                const std::string id = "r" + std::to_string(nextId++);
                const bool child = op == 2 && !pick.empty() && !flat;
                const unsigned name = k == 0 ? a : Next(), size = k == 0 ? b : Next();
                for (ReportModel* m : {&full, &incremental}) {
                    auto r = std::make_unique<ValueRecord>();
                    Fill(*r, id, name, size);
                    m->AddRecord(std::move(r), child ? Find(*m, pick) : nullptr);
                }
            }
        } else if (op == 3) {
            // With batches, mostly some of the latest records, as responses
            // change the rows added a moment before.
            const int changes = GetParam().batch > 1 ? 6 : 1;
            for (int k = 0; k < changes; ++k) {
                const unsigned recent = Next(), name = k == 0 ? a : Next(), size = k == 0 ? b : Next();
                const int window = std::min(nextId, GetParam().batch * 4);
                const std::string changed = GetParam().batch > 1 && recent % 3 != 0 && window > 0
                                                ? "r" + std::to_string(nextId - 1 - static_cast<int>(recent % window))
                                                : pick;
                for (ReportModel* m : {&full, &incremental}) {
                    auto* r = static_cast<ValueRecord*>(Find(*m, changed));
                    if (!r) continue;
                    Fill(*r, changed, name, size);
                    m->MarkRecordChanged(r);
                }
            }
        } else if (op == 4) {
            for (ReportModel* m : {&full, &incremental}) m->RemoveRecord(Find(*m, pick));
        } else if (op == 5) {
            for (ReportModel* m : {&full, &incremental}) m->SetSortOrder(sorts[a % sorts.size()]);
        } else if (op == 6) {
            for (ReportModel* m : {&full, &incremental}) m->SetFilterText(filters[a % 5]);
        } else if (op == 7) {
            for (ReportModel* m : {&full, &incremental}) m->FindColumn(a % 2)->Visible = (b % 3) != 0;
        } else if (op == 8 && !flat) {
            for (ReportModel* m : {&full, &incremental}) Find(*m, pick)->SetExpanded(a % 2 == 0);
        } else if (op == 8) {
            // Select, focus and scroll to shown rows picked the same way in both.
            for (ReportModel* m : {&full, &incremental}) {
                std::vector<ReportRecord*> chosen;
                for (size_t i = a % 3; i < m->ShownRowCount(); i += 3 + b % 5) chosen.push_back(m->ShownRowAt(i).Record);
                m->SetSelection(chosen);
                if (m->ShownRowCount() > 0) m->SetFocusedRecord(m->ShownRowAt(b % m->ShownRowCount()).Record);
                m->SetTopRowIndex(static_cast<int>(a % 17));
            }
        }
        if (op == 9 || step % 7 == 0) {
            full.Populate();
            incremental.Populate();
            ASSERT_EQ(ShownIds(incremental), ShownIds(full)) << "step " << step;
            std::vector<std::string> selectedFull, selectedIncremental;
            for (ReportRecord* r : full.SelectedRecords()) selectedFull.push_back(r->Caption(2));
            for (ReportRecord* r : incremental.SelectedRecords()) selectedIncremental.push_back(r->Caption(2));
            ASSERT_EQ(selectedIncremental, selectedFull) << "step " << step;
            ASSERT_EQ(incremental.FocusedRecord() ? incremental.FocusedRecord()->Caption(2) : "",
                      full.FocusedRecord() ? full.FocusedRecord()->Caption(2) : "")
                << "step " << step;
            ASSERT_EQ(incremental.TopRowIndex(), full.TopRowIndex()) << "step " << step;
            for (size_t i = 0; i < incremental.ShownRowCount(); ++i)
                ASSERT_EQ(incremental.FindShownRow(incremental.ShownRowAt(i).Record), static_cast<int>(i));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, IncrementalPopulateTest,
                         ::testing::Values(IncrementalCase{1, false}, IncrementalCase{7, false},
                                           IncrementalCase{42, false}, IncrementalCase{1234, false},
                                           IncrementalCase{3, true}, IncrementalCase{99, true},
                                           IncrementalCase{2024, true}, IncrementalCase{5, true, true},
                                           IncrementalCase{77, true, true}, IncrementalCase{4096, true, true},
                                           IncrementalCase{11, true, true, 12}, IncrementalCase{123, true, true, 12},
                                           IncrementalCase{31337, true, true, 20}));

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(FitWidthsToSpan, FillsTheSpanInProportionAndKeepsTheMinimum) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int span;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"grows in proportion", {100, 300}, 800, {200, 600}},
        {"shrinks in proportion", {200, 600}, 400, {100, 300}},
        {"the last column takes the rounding", {1, 1, 1}, 100, {33, 33, 34}},
        {"a narrow column keeps the minimum", {10, 990}, 500, {20, 480}},
        {"minimums over the span change nothing", {50, 50}, 30, {50, 50}},
        {"no columns", {}, 300, {}},
        {"zero widths share the span", {0, 0}, 100, {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> got = FitWidthsToSpan(c.widths, c.span, 20);
        EXPECT_EQ(got, c.want);
    }
}

TEST(ResizeColumnWithinSpan, TheDraggedColumnTakesItsWidthAndTheLaterOnesGiveWay) {
    struct Case {
        const char* name;
        std::vector<int> widths;  // as fitted before the drag
        size_t column;
        int width;  // where the drag let it go
        int span;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"narrower: the later columns share the room in proportion", {432, 96, 72}, 0, 312, 600, {312, 164, 124}},
        {"wider: the later column gives", {432, 96, 72}, 1, 136, 600, {432, 136, 32}},
        {"the columns before keep theirs", {300, 100, 100, 100}, 2, 150, 600, {300, 100, 150, 50}},
        {"past the room: the later columns keep the minimum", {432, 96, 72}, 0, 590, 600, {560, 20, 20}},
        {"under the minimum: the minimum", {432, 96, 72}, 0, 5, 600, {20, 331, 249}},
        {"the last column's edge is the span's", {432, 96, 72}, 2, 40, 600, {432, 96, 72}},
        {"a column out of range: fitted", {100, 300}, 2, 50, 800, {200, 600}},
        {"no room after the columns before: fitted", {590, 100, 100}, 1, 100, 600, {448, 75, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> widths = c.widths;
        if (c.column < widths.size()) widths[c.column] = c.width;
        EXPECT_EQ(ResizeColumnWithinSpan(widths, c.column, c.width, c.span, 20), c.want);
    }
}

}  // namespace
}  // namespace corvane

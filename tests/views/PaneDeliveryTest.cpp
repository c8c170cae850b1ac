#include "ui/views/core/PaneDelivery.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PaneDelivery, OneRowIsDeliveredOnlyWhenItsRecordChanges) {
    TransactionRecord a, b;
    a.Id = 1;
    b.Id = 2;
    a.Timings.sendStart = b.Timings.sendStart = 100;
    PaneDeliveryGate gate;
    EXPECT_EQ(gate.Next({&a}), PaneDeliveryKind::One);
    EXPECT_EQ(gate.Next({&a}), PaneDeliveryKind::None);
    a.Timings.recvEnd = 250;  // the response completed
    EXPECT_EQ(gate.Next({&a}), PaneDeliveryKind::One);
    EXPECT_EQ(gate.Next({&a}), PaneDeliveryKind::None);
    EXPECT_EQ(gate.Next({&b}), PaneDeliveryKind::One);
    EXPECT_EQ(gate.Next({nullptr}), PaneDeliveryKind::One);
    EXPECT_EQ(gate.Next({nullptr}), PaneDeliveryKind::One);
    EXPECT_EQ(gate.Next({&b}), PaneDeliveryKind::One);
    gate.Forget();
    EXPECT_EQ(gate.Next({&b}), PaneDeliveryKind::One);
}

TEST(PaneDelivery, AnyOtherCountIsAListAndTheSingleRowComesBackAfterIt) {
    TransactionRecord a, b;
    a.Id = 1;
    b.Id = 2;
    PaneDeliveryGate gate;
    EXPECT_EQ(gate.Next({}), PaneDeliveryKind::Several);  // an empty selection is a list too
    EXPECT_EQ(gate.Next({&a}), PaneDeliveryKind::One);
    EXPECT_EQ(gate.Next({&a, &b}), PaneDeliveryKind::Several);
    EXPECT_EQ(gate.Next({&a, &b}), PaneDeliveryKind::Several);
    // The panes show the summary now; selecting the row alone shows it again.
    EXPECT_EQ(gate.Next({&a}), PaneDeliveryKind::One);
}

}  // namespace
}  // namespace corvane

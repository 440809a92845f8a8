// The test client's binding-table patch header: one aligned header per group the GL layer would write
// (the first seven of the slot table with count and mask set), recorded with the group's words, and the
// matching size.
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"
#include "tests/hal/support/TestClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

TEST(TestClientBindingTable, OneRecordedHeaderPerGroupWithSurfaces)
{
    halTest::CTestClient client;
    CSSHSlotTable table;
    ASSERT_TRUE(table.CreateArray(8));
    ASSERT_TRUE(table.SetElement(0, SSHSlots{2, 0x9}));
    ASSERT_TRUE(table.SetElement(2, SSHSlots{1, 0})); // no mask: not written
    ASSERT_TRUE(table.SetElement(6, SSHSlots{1, 0x1}));
    ASSERT_TRUE(table.SetElement(7, SSHSlots{1, 0x1})); // beyond the seven groups
    CStreamedResourceList list;
    ASSERT_TRUE(list.Create(1536 * 16, 32));

    EXPECT_EQ(client.getBindingTablePatchHeaderSize(&table), 2u * 76);
    std::vector<uint8_t> commands(512, 0xCC);
    uint8_t* start = commands.data() + 4;
    uint8_t* end = client.writeBindingTablePatchHeader(start, &table, &list);
    ASSERT_EQ(client.m_Tokens.size(), 2u);
    EXPECT_EQ(client.m_BindingTableHeaderCalls, 1u);
    EXPECT_EQ(client.m_Tokens[0].payload, (std::vector<uint32_t>{0, 2, 0x9}));
    EXPECT_EQ(client.m_Tokens[1].payload, (std::vector<uint32_t>{6, 1, 0x1}));
    for (const halTest::SToken& token : client.m_Tokens)
    {
        EXPECT_EQ(token.opcode, halTest::kBindingTableHeaderOpcode);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(token.cursor) % 64, 0u);
    }
    EXPECT_LE(static_cast<uint32_t>(end - start), client.getBindingTablePatchHeaderSize(&table));

    EXPECT_EQ(client.writeBindingTablePatchHeader(end, nullptr, &list), end);
    EXPECT_EQ(client.writeBindingTablePatchHeader(end, &table, nullptr), end);
    EXPECT_EQ(client.getBindingTablePatchHeaderSize(nullptr), 0u);
}

} // namespace

// Multiview layouts in process: the built-in layout's tables, compilation edge cases, the surface and
// window checks, table writes and the JSON descriptions.
#include "multiview_layout.h"

#include "written.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
// Names live in the test's strings or literals for as long as the span is used.
text_span Span(const std::string& i_text)
{
    // The span records the string's length, so the name needs no terminator; the size is narrowed
    // to int.
    return text_span{i_text.c_str(), (int)i_text.size()};
}
text_span Span(const char* i_text)
{
    // For literals, strlen gives the length.
    return text_span{i_text, (int)strlen(i_text)};
}

// Success answer with a null result, as the mutating calls here return it; request_id is null
// because the helpers pass no request.
const std::string kOk = "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}";

std::string StateError(const std::string& i_message)
{
    // The reason literal is split into three pieces that join as MULTIVIEW_LAYOUT_STATE. The
    // message is pasted in without JSON escaping, which works for the messages used here because
    // none holds a double quote or backslash.
    return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"MULTIVIEW_"
           "LAYOUT_"
           "STATE\",\"message\":\"" +
           i_message + "\"}}";
}

layout_geometry Geometry(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // Value-initialisation zeroes the offsets, the target and their given flags, so only position
    // and size count as set.
    layout_geometry g{};
    g.position_given = g.size_given = 1;
    g.x = x;
    g.y = y;
    g.width = w;
    g.height = h;
    return g;
}

layout_geometry Window(uint32_t x, uint32_t y, uint32_t w, uint32_t h, int target)
{
    layout_geometry g = Geometry(x, y, w, h);
    // A target of -1 makes a black window, as ListAndDescribe shows with content BLACK.
    g.target_given = 1;
    g.target = target;
    return g;
}

// Each test starts from a registry holding the built-in layout and ends with the registry cleared,
// so layouts made in one test never reach the next.
class MultiviewLayouts : public ::testing::Test
{
  protected:
    void SetUp() override { multiview_init(); }
    void TearDown() override { multiview_registry_clear(); }
    // Create, SetWindow and SetSurface pass no request and render the answer as text, so tests
    // compare whole JSON strings.
    std::string Create(const std::string& i_name, uint32_t i_width, uint32_t i_height)
    {
        text_span name = Span(i_name);
        return Text(multiview_layout_create(nullptr, &name, i_width, i_height));
    }
    std::string SetWindow(const std::string& i_name, int i_index, const layout_geometry& i_g)
    {
        text_span name = Span(i_name);
        return Text(multiview_layout_set_window(nullptr, &name, i_index, &i_g));
    }
    std::string SetSurface(const std::string& i_name, int i_index, const layout_geometry& i_g)
    {
        text_span name = Span(i_name);
        return Text(multiview_layout_set_surface(nullptr, &name, i_index, &i_g));
    }
    multiview_layout* Compiled(const std::string& i_name)
    {
        text_span name = Span(i_name);
        multiview_layout* layout = multiview_layout_find(&name);
        EXPECT_NE(nullptr, layout);
        // After this call, tests read layout->tables, the validity flag and the error message.
        multiview_layout_compile(layout, 0);
        return layout;
    }
};

std::vector<uint32_t> Sizes(const uint32_t* i_values)
{
    std::vector<uint32_t> out;
    // Reads at most MULTIVIEW_BOUNDARIES entries and stops at the first zero, so {1920, 1920, 0,
    // ...} becomes {1920, 1920}; a table with no zero is read to its end.
    for (int i = 0; i < MULTIVIEW_BOUNDARIES && i_values[i] != 0; i++)
    {
        out.push_back(i_values[i]);
    }
    return out;
}

TEST_F(MultiviewLayouts, BuiltInLayoutIsTwoByTwoTiles)
{
    multiview_layout* layout = Compiled(MULTIVIEW_BUILTIN_NAME);
    ASSERT_TRUE(multiview_layout_is_valid(layout));
    const multiview_tables* t = layout->tables;
    // Two tile columns of 1920 and two rows of 1080.
    EXPECT_EQ((std::vector<uint32_t>{1920, 1920}), Sizes(t->horiz_transitions));
    EXPECT_EQ((std::vector<uint32_t>{1080, 1080}), Sizes(t->vert_transitions));
    const struct
    {
        int tile, surface;
        uint32_t x, y;
    } tiles[] = {{0, 0, 0, 0}, {1, 1, 4160, 0}, {16, 2, 6240, 0}, {17, 3, 8320, 0}};
    for (const auto& c : tiles)
    {
        EXPECT_EQ(c.tile, t->window_indexes[c.tile]);
        EXPECT_EQ(c.surface, t->subscription_indexes[c.tile]);
        EXPECT_EQ(c.x, t->horiz_read_pointers[c.tile]);
        EXPECT_EQ(c.y, t->vert_read_pointers[c.tile]);
    }
    // 255 marks a tile with no window; tile 2 lies past the two columns.
    EXPECT_EQ(255, t->window_indexes[2]);
    // Entry 3 holds the same 8320 as surface 3's read pointer, and entry 21 is zero.
    EXPECT_EQ(8320u, t->horiz_write_pointers[3]);
    EXPECT_EQ(1080u, t->vert_write_pointers[20]);
    EXPECT_EQ(0u, t->horiz_write_pointers[21]);

    // The message uses this capitalisation although the list shows the name in lower case.
    // Re-creating, deleting, removing a surface and writing a table all get the same refusal.
    const std::string strReadOnly = "Cannot modify read-only multiview layout 'Compatibility_4K_2x2'";
    EXPECT_EQ(StateError(strReadOnly), SetWindow("Compatibility_4K_2x2", 0, Window(0, 0, 64, 64, 1)));
    EXPECT_EQ(StateError(strReadOnly), Create("Compatibility_4K_2x2", 1920, 1080));
    text_span name = Span("Compatibility_4K_2x2");
    EXPECT_EQ(StateError(strReadOnly), Text(multiview_layout_delete(nullptr, &name)));
    EXPECT_EQ(StateError(strReadOnly), Text(multiview_layout_delete_surface(nullptr, &name, 0)));
    uint8_t data[4] = {0x80, 0x07, 0, 0};
    EXPECT_EQ(StateError(strReadOnly), Text(multiview_layout_write_table(nullptr, &name, 0, data, 4)));
}

TEST_F(MultiviewLayouts, BoundariesOverlapsAndInvalidSurfaces)
{
    ASSERT_EQ(kOk, Create("w", 3840, 2160));
    // At x = 0 no boundary; beyond the width only the left edge.
    ASSERT_EQ(kOk, SetWindow("w", 0, Window(0, 0, 1000, 2160, 0)));
    ASSERT_EQ(kOk, SetWindow("w", 1, Window(3000, 0, 2000, 2160, 1)));
    multiview_layout* layout = Compiled("w");
    ASSERT_TRUE(multiview_layout_is_valid(layout));
    // Boundaries at 1000, 3000 and the width 3840 give widths 1000, 2000 and 840; window 1's right
    // edge at 5000 adds none.
    EXPECT_EQ((std::vector<uint32_t>{1000, 2000, 840}), Sizes(layout->tables->horiz_transitions));
    EXPECT_EQ((std::vector<uint32_t>{2160}), Sizes(layout->tables->vert_transitions));
    // The middle tile, 1000 to 3000, has no window.
    EXPECT_EQ(255, layout->tables->window_indexes[1]);

    // Overlap: window 0 (lower index) wins where both hold the tile corner; offsets add to the read pointer.
    layout_geometry over = Window(500, 0, 3000, 2160, 2);
    over.offset_given = 1;
    over.offset_x = 6;
    over.offset_y = 8;
    ASSERT_EQ(kOk, SetWindow("w", 2, over));
    layout = Compiled("w");
    // Window 2 spans 500 to 3500 and adds boundaries at 500 and 3500, so tiles begin at 0, 500,
    // 1000, 3000 and 3500.
    EXPECT_EQ((std::vector<uint32_t>{500, 500, 2000, 500, 340}), Sizes(layout->tables->horiz_transitions));
    EXPECT_EQ(0, layout->tables->subscription_indexes[1]);   // corner 500: windows 0 and 2
    EXPECT_EQ(500u, layout->tables->horiz_read_pointers[1]); // surface 0 at x 0, + 500
    EXPECT_EQ(2, layout->tables->subscription_indexes[2]);   // corner 1000: window 2
    // Surface 2 begins at x 6240. Add offset 6, plus the 500 pixels from window 2's left edge at
    // 500 to the tile corner at 1000.
    EXPECT_EQ(6240u + 6 + 500, layout->tables->horiz_read_pointers[2]);
    // The vertical read pointer is only offset_y because the tile row starts at the window's top.
    EXPECT_EQ(8u, layout->tables->vert_read_pointers[2]);
    EXPECT_EQ(1, layout->tables->subscription_indexes[3]); // corner 3000: windows 1 and 2

    // A black window first keeps the tile empty.
    ASSERT_EQ(kOk, SetWindow("w", 0, Window(0, 0, 1000, 2160, -1)));
    layout = Compiled("w");
    // Window 0 still wins tile 0 over window 2, even though it shows black.
    EXPECT_EQ(255, layout->tables->window_indexes[0]);

    text_span name = Span("w");
    ASSERT_EQ(kOk, Text(multiview_layout_delete_surface(nullptr, &name, 2)));
    layout = Compiled("w");
    // Window 2 still targets the deleted surface 2, and that fails the whole layout.
    EXPECT_FALSE(multiview_layout_is_valid(layout));
    EXPECT_STREQ("Window refers to invalid surface", multiview_layout_error(layout));
    // An invalid layout falls back to one empty tile covering 3840 by 2160.
    EXPECT_EQ((std::vector<uint32_t>{3840}), Sizes(layout->tables->horiz_transitions));
    EXPECT_EQ((std::vector<uint32_t>{2160}), Sizes(layout->tables->vert_transitions));
    EXPECT_EQ(255, layout->tables->window_indexes[0]);
}

TEST_F(MultiviewLayouts, TileLimitsAndMinimumWidth)
{
    const std::string strLimit =
        "Multiviewer layout must have a maximum of 15 tiles vertically or horizontally "
        "and 16 tiles in the other direction";
    ASSERT_EQ(kOk, Create("grid", 3840, 2160));
    // Sixteen columns of 240 fill the width exactly: 240 * 16 = 3840.
    for (int i = 0; i < 16; i++) // 16 columns
    {
        ASSERT_EQ(kOk, SetWindow("grid", i, Window(240 * i, 0, 240, 144, 0)));
    }
    for (int j = 1; j < 15; j++) // 15 rows
    {
        // Rows of 144 starting at y 144 up to 2016, with row 0 above them, make 15 rows: 144 * 15
        // = 2160.
        ASSERT_EQ(kOk, SetWindow("grid", 15 + j, Window(0, 144 * j, 240, 144, 1)));
    }
    multiview_layout* layout = Compiled("grid");
    ASSERT_TRUE(multiview_layout_is_valid(layout)) << multiview_layout_error(layout);
    EXPECT_EQ(16u, Sizes(layout->tables->horiz_transitions).size());
    EXPECT_EQ(15u, Sizes(layout->tables->vert_transitions).size());
    // Index 14 * 16 is row 14, column 0, covered by window 29 on surface 1.
    EXPECT_EQ(1, layout->tables->subscription_indexes[14 * 16]);

    ASSERT_EQ(kOk, SetWindow("grid", 30, Window(0, 100, 240, 20, 0))); // a 16th row
    // Window 30's edges at y 100 and 120 split the first row and pass the row limit, while the
    // columns stay at 16.
    EXPECT_EQ(strLimit, multiview_layout_error(Compiled("grid")));
    // Rewriting window 30 removes the row split and leaves only the column split at x 100 and 120.
    ASSERT_EQ(kOk, SetWindow("grid", 30, Window(100, 0, 20, 20, 0))); // a 17th column
    EXPECT_EQ(strLimit, multiview_layout_error(Compiled("grid")));

    ASSERT_EQ(kOk, Create("narrow", 3840, 2160));
    ASSERT_EQ(kOk, SetWindow("narrow", 0, Window(100, 0, 4, 100, 0)));
    // Windows at 100 to 104 and 102 to 106 are each four wide, but their edges at 100, 102, 104
    // and 106 cut two-pixel tiles.
    ASSERT_EQ(kOk, SetWindow("narrow", 1, Window(102, 0, 4, 100, 0)));
    EXPECT_STREQ("Minimum tile width is four pixels", multiview_layout_error(Compiled("narrow")));
}

TEST_F(MultiviewLayouts, SurfaceAndWindowChecks)
{
    // Every row edits entry 3 in order, so each accepted row leaves the entry changed for the rows
    // after it.
    ASSERT_EQ(kOk, Create("c", 3840, 2160));
    const struct
    {
        bool window;
        layout_geometry g;
        std::string answer;
    } rows[] = {
        {false, Geometry(8864, 0, 2048, 1080),
         StateError("Surface exceeds maximum horizontal limit of 10880")},
        {false, Geometry(8832, 0, 2048, 1080), kOk},
        {false, Geometry(8840, 0, 2048, 1080),
         StateError("Surface width and horizontal position must be multiples of 32 pixels")},
        {false, Geometry(0, 0, 2048, 0), StateError("Surface dimension is zero")},
        {false, Geometry(0, 3000, 2048, 1097), StateError("Surface exceeds maximum vertical limit of 4096")},
        {true, Window(0, 0, 0, 10, 0), StateError("Window dimension is zero")},
        {true, Window(1, 0, 10, 10, 0), StateError("Window width and horizontal position must be even")},
        {true, Window(0, 0, 2, 10, 0), StateError("Window width must be at least 4")},
        {true, Window(3840, 0, 10, 10, 0), StateError("Window is completely outside the viewable area")},
        {true, Window(0, 2160, 10, 10, 0), StateError("Window is completely outside the viewable area")},
        {true, Window(3838, 2158, 4, 10, 0), kOk},
    };
    // 8864 + 2048 = 10912 passes the 10880 limit, while 8832 + 2048 ends exactly on it. 8840 is
    // not a multiple of 32, and 3000 + 1097 = 4097 passes 4096. The window at 3838, 2158 is
    // accepted although it runs past both edges, because only a window lying wholly outside the
    // area is refused.
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.answer, row.window ? SetWindow("c", 3, row.g) : SetSurface("c", 3, row.g))
            << row.g.x << " " << row.g.width;
    }
    // Only the offset is given, so the odd x offset alone decides the answer.
    layout_geometry odd{};
    odd.offset_given = 1;
    odd.offset_x = 3;
    EXPECT_EQ(StateError("Window horizontal offset must be even"), SetWindow("c", 3, odd));
    // An unknown name gives a different reason, RESOURCE_NOT_FOUND, instead of a state error.
    EXPECT_EQ(
        "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"RESOURCE_NOT_"
        "FOUND\",\"message\":\"No multiview layout named 'none'\"}}",
        SetWindow("none", 0, Window(0, 0, 4, 4, 0)));
}

TEST_F(MultiviewLayouts, TableWriteLastsUntilTheNextEdit)
{
    ASSERT_EQ(kOk, Create("t", 3840, 2160));
    ASSERT_EQ(kOk, SetWindow("t", 0, Window(0, 0, 1920, 1080, 0)));
    multiview_layout* layout = Compiled("t");
    // Holding a reference keeps the compiled tables alive after the write.
    multiview_tables* sent = (multiview_tables*)obj_ref(layout->tables); // as a request holds them
    text_span name = Span("t");
    uint32_t width = 1000;
    // Table 0 holds the horizontal tile widths; four bytes in host byte order overwrite only its
    // first entry.
    EXPECT_EQ(kOk, Text(multiview_layout_write_table(nullptr, &name, 0, (const uint8_t*)&width, 4)));
    EXPECT_NE(sent, layout->tables); // copied, not changed under the request
    EXPECT_EQ(1920u, sent->horiz_transitions[0]);
    EXPECT_EQ((std::vector<uint32_t>{1000, 1920}), Sizes(layout->tables->horiz_transitions));
    obj_unref(sent);
    // The 3 is odd, so the pair is refused.
    uint32_t bad[2] = {4, 3};
    EXPECT_EQ(StateError("Tile widths must be even and at least four"),
              Text(multiview_layout_write_table(nullptr, &name, 0, (const uint8_t*)bad, 8)));
    // Table 4 takes horizontal write pointers and table 2 horizontal read pointers, and each has
    // its own step rule.
    uint32_t pointer = 16;
    EXPECT_EQ(StateError("Horizontal write pointer offsets must be multiples of 32 pixels"),
              Text(multiview_layout_write_table(nullptr, &name, 4, (const uint8_t*)&pointer, 4)));
    pointer = 7;
    EXPECT_EQ(StateError("Horizontal read pointer offsets must be even"),
              Text(multiview_layout_write_table(nullptr, &name, 2, (const uint8_t*)&pointer, 4)));
    // The next window edit recomputes every table.
    ASSERT_EQ(kOk, SetWindow("t", 1, Window(1920, 0, 1920, 1080, 1)));
    layout = Compiled("t");
    // Recompiling after the window edit drops the 1000 written earlier.
    EXPECT_EQ((std::vector<uint32_t>{1920, 1920}), Sizes(layout->tables->horiz_transitions));
}

TEST_F(MultiviewLayouts, ListAndDescribe)
{
    ASSERT_EQ(kOk, Create("wall4", 3840, 2160));
    ASSERT_EQ(kOk, Create("Other", 1920, 1080));
    // Names match regardless of case: WALL4 replaces wall4, keeps its place in the list and its
    // first spelling, and takes the new size of 1280 by 720.
    ASSERT_EQ(kOk, Create("WALL4", 1280, 720)); // replaces, keeps its place
    // The built-in layout is listed first, in lower case.
    EXPECT_EQ(
        "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"layout\":[{\"name\":\"compatibility_4k_"
        "2x2\"},{\"name\":\"wall4\"},{\"name\":\"Other\"}]},\"error\":null}",
        Text(multiview_json_layout_list(nullptr)));
    text_span name = Span("Wall4");
    std::string described = Text(multiview_json_layout(nullptr, &name));
    // The description echoes the name as requested, Wall4, and begins with the new layout's
    // default surfaces.
    EXPECT_EQ(0u, described.find(
                      "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"layout_description\":{"
                      "\"name\":\"Wall4\",\"width\":1280,\"height\":720,\"read_only\":false,\"surfaces\":"
                      "[{\"index\":0,\"horizontal_position\":0,\"vertical_position\":0,\"width\":4096,"
                      "\"height\":2160},{\"index\":1,"))
        << described;
    // The last default surface is index 20, at 2080, 1080, and no windows exist yet.
    EXPECT_NE(std::string::npos,
              described.find("{\"index\":20,\"horizontal_position\":2080,\"vertical_position\":"
                             "1080,\"width\":2048,\"height\":1080}],\"windows\":[]}}"))
        << described;
    EXPECT_EQ(std::string::npos, described.find("\"index\":21"));
    ASSERT_EQ(kOk, SetWindow("wall4", 2, Window(0, 0, 640, 360, -1)));
    described = Text(multiview_json_layout(nullptr, &name));
    // The black window shows content BLACK and target_surface 0.
    EXPECT_NE(std::string::npos,
              described.find("\"windows\":[{\"index\":2,\"horizontal_position\":0,\"vertical_position\":0,"
                             "\"width\":640,\"height\":360,\"horizontal_offset\":0,\"vertical_offset\":0,"
                             "\"content\":\"BLACK\",\"target_surface\":0}]"))
        << described;
    EXPECT_EQ(kOk, Text(multiview_layout_delete(nullptr, &name)));
    // Deleting a layout that was already deleted still succeeds.
    EXPECT_EQ(kOk, Text(multiview_layout_delete(nullptr, &name)));
    uint32_t width = 0, height = 0;
    // The size lookup fails once the layout is gone, while OTHER finds Other regardless of case.
    EXPECT_FALSE(multiview_layout_size(&name, &width, &height));
    text_span other = Span("OTHER");
    EXPECT_TRUE(multiview_layout_size(&other, &width, &height));
    EXPECT_EQ(1920u, width);
}
} // namespace

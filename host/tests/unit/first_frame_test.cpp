// The window's first frame: the theme's values as the page's stylesheet writes them, and the
// boxes placed where the page's layout puts them.
#include <gtest/gtest.h>

#include <cmath>

#include "core/first_frame.hpp"

using namespace corvane;

namespace {

TEST(FirstFrameTheme, ReadsColoursLengthsAndShadowsAsCssWritesThem) {
  struct color_case {
    const char* text;
    css_color want;
  };
  const color_case colors[] = {
      {"#07111f", {7 / 255.0, 17 / 255.0, 31 / 255.0, 1}},
      {"#60A5FA1f", {96 / 255.0, 165 / 255.0, 250 / 255.0, 31 / 255.0}},
      {"#fff", {1, 1, 1, 1}},
      {"rgba(148, 163, 184, 0.18)", {148 / 255.0, 163 / 255.0, 184 / 255.0, 0.18}},
      {" rgba(0,0,0,.36) ", {0, 0, 0, 0.36}},
      {"rgb(7, 14, 27)", {7 / 255.0, 14 / 255.0, 27 / 255.0, 1}},
  };
  for (const auto& c : colors) {
    SCOPED_TRACE(c.text);
    auto got = parse_css_color(c.text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_NEAR(got->r, c.want.r, 1e-9);
    EXPECT_NEAR(got->g, c.want.g, 1e-9);
    EXPECT_NEAR(got->b, c.want.b, 1e-9);
    EXPECT_NEAR(got->a, c.want.a, 1e-9);
  }
  for (const char* text : {"#07111", "#gg0000", "hsl(0, 0%, 0%)", "rgba(1, 2)", "rgba(1, 2, x, 1)", "", "red"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_css_color(text));
  }

  EXPECT_DOUBLE_EQ(*parse_css_length("56px"), 56);
  EXPECT_DOUBLE_EQ(*parse_css_length("0.94rem"), 15.04);
  EXPECT_DOUBLE_EQ(*parse_css_length(".5rem"), 8);
  EXPECT_DOUBLE_EQ(*parse_css_length("0.05em", 15.04), 0.752);
  EXPECT_DOUBLE_EQ(*parse_css_length("0"), 0);
  EXPECT_DOUBLE_EQ(*parse_css_length("-.5rem"), -8);
  EXPECT_DOUBLE_EQ(*parse_css_length("+2px"), 2);
  for (const char* text : {"56", "clamp(2rem, 3vw, 2.7rem)", "calc(1rem + 2px)", "px", "5vh", "--1px", "-px"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_css_length(text));
  }

  auto shadow = parse_css_shadow("0 16px 38px rgba(0, 0, 0, 0.26)");
  ASSERT_TRUE(shadow) << shadow.error();
  EXPECT_EQ(shadow->x, 0);
  EXPECT_EQ(shadow->y, 16);
  EXPECT_EQ(shadow->blur, 38);
  EXPECT_DOUBLE_EQ(shadow->color.a, 0.26);
  EXPECT_FALSE(parse_css_shadow("0 16px rgba(0, 0, 0, 0.26)"));
  EXPECT_FALSE(parse_css_shadow("inset 0 1px 2px #000"));

  EXPECT_EQ(font_family_list(R"(Inter, ui-sans-serif, "Segoe UI", 'Noto Sans', sans-serif)"),
            "Inter,ui-sans-serif,Segoe UI,Noto Sans,sans-serif");
}

// The page's stylesheet is read at build time; a token rewritten into a form the host cannot
// draw (a calc(), a var()) fails here rather than leaving the window without its first frame.
TEST(FirstFrameTheme, EveryTokenOfThePageThemeCanBeDrawn) {
  auto theme = page_first_frame_theme();
  ASSERT_TRUE(theme) << theme.error();
  EXPECT_EQ(theme->bg.a, 1) << "the window's background is opaque";
  EXPECT_GT(theme->titlebar_height, 0);
  EXPECT_GT(theme->card_width, 0);
  EXPECT_FALSE(theme->font_family.empty());
}

first_frame_theme sample_theme() {
  first_frame_theme t;
  t.titlebar_height = 56;
  t.titlebar_pad_start = 16;
  t.titlebar_pad_end = 15.2;
  t.titlebar_brand_gap = 13.6;
  t.dot_size = 13;
  t.control_width = 38;
  t.control_height = 32;
  t.control_gap = 8;
  t.card_width = 560;
  t.card_height = 220;
  return t;
}

TEST(FirstFrameLayout, PlacesTheBoxesAsThePageDoes) {
  struct layout_case {
    int width, height;
    frame_rect close, minimize, card;
  };
  const layout_case cases[] = {
      // Edges at fractions of a pixel round to the nearest whole one: the close button's right
      // edge is 15.2 px from the window's.
      {1320, 920, {1267, 12, 38, 32}, {1175, 12, 38, 32}, {380, 378, 560, 220}},
      {1024, 760, {971, 12, 38, 32}, {879, 12, 38, 32}, {232, 298, 560, 220}},
      // Too small to centre the card: it stays below the title bar, as narrow as the window.
      {400, 200, {347, 12, 38, 32}, {255, 12, 38, 32}, {0, 56, 400, 220}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto layout = lay_out_first_frame(sample_theme(), c.width, c.height);
    auto expect_rect = [](const frame_rect& got, const frame_rect& want) {
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
    };
    expect_rect(layout.controls[2], c.close);
    expect_rect(layout.controls[0], c.minimize);
    expect_rect(layout.card, c.card);
    expect_rect(layout.dot, {16, 21, 13, 13});
    EXPECT_DOUBLE_EQ(layout.copy_x, 42.6);
  }
}

TEST(FirstFrameLayout, PressesReachTheButtonsAndTheDragRegion) {
  auto layout = lay_out_first_frame(sample_theme(), 1320, 920);
  struct press_case {
    double x, y;
    frame_part want;
  };
  const press_case presses[] = {
      {1286, 28, frame_part::close},     {1267, 12, frame_part::close},   {1304.9, 43.9, frame_part::close},
      {1240, 28, frame_part::maximize},  {1194, 28, frame_part::minimize},
      {1262, 28, frame_part::drag},      // the gap between two buttons
      {1286, 5, frame_part::drag},       // above the buttons
      {20, 28, frame_part::drag},        {660, 55.5, frame_part::drag},
      {660, 56, frame_part::none},       {660, 480, frame_part::none},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(layout.part_at(p.x, p.y), p.want);
  }
}

}  // namespace

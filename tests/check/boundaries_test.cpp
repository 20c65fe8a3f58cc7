#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/message.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "fixtures/diode_gaas.hpp"
#include "mesh_fixture.hpp"

namespace kestran {
namespace {

using test::Design;
using test::Kind;
using test::Vol;

class Boundaries : public test::MeshSteps {
 protected:
  int cls(int n) { return definicionsdeldispositiu1.volum(n).tipus_contorn; }
  std::vector<int> classes() {
    std::vector<int> c;
    for (int n = 1; n <= malles.nvol; ++n) c.push_back(cls(n));
    return c;
  }
};

TEST_F(Boundaries, DiodeClasses) {
  ASSERT_TRUE(prepare(test::diode_gaas())) << buffer();
  EXPECT_EQ(classes(), (std::vector<int>{3, 0, 0, 0, 3, 2, 2, 2, 2}));
}

// Shifted below zero, partly or wholly, the diode keeps its classes: a face
// lies on the box when it is within a relative 0.001 of it on either side of 0.
TEST_F(Boundaries, NegativeCoordinatesClassifyAlike) {
  for (double shift : {-110e-9, -300e-9}) {
    reset_blocks();
    Design d = test::diode_gaas();
    for (auto& v : d.volums) {
      v.xmin += shift;
      v.xmax += shift;
      v.ymin += shift;
      v.ymax += shift;
      v.zmin -= 15e-9;
      v.zmax -= 15e-9;
    }
    ASSERT_TRUE(prepare(d)) << shift << buffer();
    EXPECT_EQ(classes(), (std::vector<int>{3, 0, 0, 0, 3, 2, 2, 2, 2})) << shift;
    gestor_memoria_global_final();
  }
}

// One volume around which the box is drawn: it lies on every side.
TEST_F(Boundaries, LoneVolume) {
  struct Case {
    Kind kind;
    int extra_pos;  // a property set to 1, 0 for none
    int expected_class;
    int code;  // 0: accepted
  } cases[] = {
      {Kind::kContact, 0, 3, 0},        // position 7
      {Kind::kContactDry, 22, 3, 0},
      {Kind::kContactDry, 31, 3, 0},
      {Kind::kContactDry, 47, 3, 0},
      {Kind::kContactDry, 65, 3, 0},
      {Kind::kWall, 0, 2, 0},
      {Kind::kWall, 22, 3, 0},          // a boundary condition wins over the zero field
      {Kind::kInsulator, 0, 0, 6006},  // declared internal
      {Kind::kSemi, 0, 0, 6006},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"ALONE", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, c.kind}});
    if (c.extra_pos) test::set_prop(d.volums[0], c.extra_pos, 1);
    if (c.kind == Kind::kContactDry && c.extra_pos) test::set_prop(d.volums[0], 7, 0);
    bool ok = prepare(d);
    if (c.code == 0) {
      EXPECT_TRUE(ok) << buffer();
      EXPECT_EQ(cls(1), c.expected_class);
    } else {
      EXPECT_EQ(buffer(), padded(message_text(c.code, 1, 0, 0, 0)));
    }
    gestor_memoria_global_final();
  }
  // No boundary property at all.
  reset_blocks();
  Design d = test::make_design({{"ALONE", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContactDry}});
  test::set_prop(d.volums[0], 7, 0);
  EXPECT_FALSE(prepare(d));
  EXPECT_EQ(buffer(), padded(" KESTRAN ERROR [        6004 ] THE VOLUM ALONE                HAS NO DEFINED BOUNDARY"));
}

TEST_F(Boundaries, ThreeInARowAreAllExternal) {
  ASSERT_TRUE(prepare(test::make_design({{"A", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                         {"B", 10, 20, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kWall},
                                         {"C", 20, 30, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact}})))
      << buffer();
  EXPECT_EQ(classes(), (std::vector<int>{3, 2, 3}));
}

// Volume 2 enclosed on every side by volume 1 (an overlap is no concern of
// this step), with its properties varied.
TEST_F(Boundaries, EnclosedVolume) {
  struct Case {
    Kind kind;
    std::vector<std::pair<int, double>> props;
    int expected_class;
    int code;
  } cases[] = {
      {Kind::kSemi, {}, 0, 0},
      {Kind::kInsulator, {}, 1, 0},
      {Kind::kSemi, {{5, 0}}, 0, 6005},
      // A switch other than 0 or 1 is refused before any boundary is looked at
      // (the kinds once summed -1 and 1 to no kind at all).
      {Kind::kSemi, {{7, 1}, {22, -1}}, 0, 3086},
      {Kind::kSemi, {{7, 1}}, 0, 6007},
      {Kind::kSemi, {{45, 1}}, 0, 6007},
      {Kind::kSemi, {{65, 0.5}}, 0, 3086},
      {Kind::kSemi, {{47, 1}}, 0, 0},            // neutrality is not a boundary of an internal volume
      {Kind::kSemi, {{2, 2}}, 1, 3086},
      {Kind::kSemi, {{2, 0}}, 1, 0},  // no free electrons
      {Kind::kSemi, {{7, 2e9}, {22, 2e9}, {31, 2e9}, {45, -2e9}, {65, 2.3e9}}, 0, 3086},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"OUTER", 0, 30, 0, 30, 0, 30, 3, 3, 3, 1, Kind::kContact},
                                  {"INNER", 10, 20, 10, 20, 10, 20, 1, 1, 1, 2, c.kind}});
    for (auto [pos, value] : c.props) test::set_prop(d.volums[1], pos, value);
    bool ok = prepare(d);
    if (c.code == 0) {
      EXPECT_TRUE(ok) << buffer();
      EXPECT_EQ(cls(2), c.expected_class);
    } else if (c.code == 3086) {
      EXPECT_FALSE(ok);
      EXPECT_NE(buffer().find("KESTRAN ERROR [        3086 ] THE SWITCH "), std::string::npos) << buffer();
    } else {
      EXPECT_EQ(buffer(), padded(message_text(c.code, 2, 0, 0, 0)));
      EXPECT_EQ(cls(1), 3);  // the volumes before keep their class
    }
    gestor_memoria_global_final();
  }
}

// An external volume: the zero-field check comes first, then the boundary
// condition, then the internal flag.
TEST_F(Boundaries, ExternalVolumeOrderOfChecks) {
  struct Case {
    std::vector<std::pair<int, double>> props;
    int code;
    int i2;
  } cases[] = {
      {{{2, 1}, {45, 1}}, 6001, 1},
      {{{2, 1}, {45, 1}, {5, 1}}, 6001, 1},
      {{{2, 2}, {45, 1}, {5, 1}}, 3086, 0},  // a switch is 0 or 1
      {{{2, 0.5}, {45, 1}}, 3086, 0},
      {{{2, 0}, {45, 1}}, 0, 0},  // a wall
      {{{45, 1}, {5, 1}}, 6006, 0},
      {{{22, 1}, {5, 1}}, 6006, 0},
      {{{5, 0.5}}, 3086, 0},
      {{{5, 0}}, 6004, 0},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"SRC", 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContact},
                                  {"EDGE", 10, 20, 0, 10, 0, 10, 1, 1, 1, 1, Kind::kContactDry}});
    test::set_prop(d.volums[1], 7, 0);
    for (auto [pos, value] : c.props) test::set_prop(d.volums[1], pos, value);
    if (c.code == 0) {
      EXPECT_TRUE(prepare(d)) << buffer();
      EXPECT_EQ(cls(2), 2);
    } else if (c.code == 3086) {
      EXPECT_FALSE(prepare(d));
      EXPECT_NE(buffer().find("KESTRAN ERROR [        3086 ] THE SWITCH "), std::string::npos) << buffer();
    } else {
      EXPECT_FALSE(prepare(d));
      EXPECT_EQ(buffer(), padded(message_text(c.code, 2, c.i2, 0, 0)));
    }
    gestor_memoria_global_final();
  }
  EXPECT_NE(message_text(6001, 2, 1, 0, 0).find("EDGE"), std::string::npos);
}

// A box starting at 10 nm: 10.005 nm is within 0.001 of it, 10.02 nm is not.
// The same along the upper side.
TEST_F(Boundaries, RelativeToleranceOfTheBox) {
  struct Case {
    double x0, x1;  // nm, of the inner volume along x (y and z inside)
    bool internal;
  } cases[] = {
      {10.005, 20, false}, {10.02, 20, true}, {15, 29.98, false}, {15, 29.9, true},
  };
  for (const Case& c : cases) {
    reset_blocks();
    Design d = test::make_design({{"OUTER", 10, 30, 0, 30, 0, 30, 2, 3, 3, 1, Kind::kContact},
                                  {"INNER", c.x0, c.x1, 10, 20, 10, 20, 1, 1, 1, 2, Kind::kSemi}});
    prepare(d);
    if (c.internal) {
      EXPECT_TRUE(blank()) << c.x0 << " " << buffer();
      EXPECT_EQ(cls(2), 0);
    } else {
      EXPECT_EQ(buffer(), padded(message_text(6006, 2, 0, 0, 0))) << c.x0;
    }
    gestor_memoria_global_final();
  }
}

}  // namespace
}  // namespace kestran

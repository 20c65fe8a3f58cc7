// Orbit camera math: eye and axes from the orbit, clamps, saved state, the
// position file and the camera-to-world conversions. No GL context needed.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <string>

#include "camera.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxTheta = 1.5533430342749535;

// Opens the protected state for the checks.
class Probe : public SphericalCamera {
 public:
  using SphericalCamera::SphericalCamera;
  const double* eye() const { return cameraPosition; }
  const double* focus() const { return focusPosition; }
  const double* x() const { return xAxis; }
  const double* y() const { return yAxis; }
  const double* z() const { return zAxis; }
  const double* x2() const { return xAxis2D; }
  const double* y2() const { return yAxis2D; }
};

double f0[3] = {0, 0, 0};
double up[3] = {0, 1, 0};

Probe view_camera(double sensitivity = 1.0) { return Probe(10, -kPi / 4, kPi / 4, f0, up, sensitivity, 1.0); }

void expect_vec(const double* v, double x, double y, double z, double tol, const char* what) {
  EXPECT_NEAR(v[0], x, tol) << what;
  EXPECT_NEAR(v[1], y, tol) << what;
  EXPECT_NEAR(v[2], z, tol) << what;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(SphericalCamera, ViewStartEyeAndAxes) {
  Probe c = view_camera();
  expect_vec(c.eye(), 5, 7.0710678, 5, 1e-6, "eye");
  expect_vec(c.x(), 0.7071068, 0, -0.7071068, 1e-6, "x axis");
  // Back axis points from the focus to the eye; the frame is orthonormal and right-handed.
  expect_vec(c.z(), 0.5, 0.7071068, 0.5, 1e-6, "z axis");
  expect_vec(c.y(), -0.5, 0.7071068, -0.5, 1e-6, "y axis");
  EXPECT_NEAR(dot(c.x(), c.y()), 0, 1e-12);
  EXPECT_NEAR(dot(c.y(), c.z()), 0, 1e-12);
  const double* x = c.x();
  const double* y = c.y();
  const double cross[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  expect_vec(cross, c.z()[0], c.z()[1], c.z()[2], 1e-12, "x cross y");
  // Horizontal axes as (world x, world z): (-sin Phi, -cos Phi) and (cos Phi, -sin Phi).
  expect_vec(c.x2(), 0.7071068, -0.7071068, 0, 1e-6, "x 2D");
  expect_vec(c.y2(), 0.7071068, 0.7071068, 0, 1e-6, "y 2D");
}

TEST(SphericalCamera, OrbitEyeFollowsTheSphericalFormula) {
  const struct {
    double r, phi, theta;
  } rows[] = {{1, 0, 0}, {2, kPi / 2, 0}, {3, kPi, 0.3}, {4, -2.5, -1.2}, {0.5, 7.0, 1.5}};
  double focus[3] = {1, -2, 3};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.phi);
    Probe c(r.r, r.phi, r.theta, focus, up, 1, 1);
    expect_vec(c.eye(), 1 + r.r * std::cos(r.phi) * std::cos(r.theta), -2 + r.r * std::sin(r.theta),
               3 - r.r * std::sin(r.phi) * std::cos(r.theta), 1e-12, "eye");
    // |eye - focus| = R and the back axis is the unit vector towards the eye.
    double d[3] = {c.eye()[0] - 1, c.eye()[1] + 2, c.eye()[2] - 3};
    EXPECT_NEAR(std::sqrt(dot(d, d)), r.r, 1e-12);
    expect_vec(c.z(), d[0] / r.r, d[1] / r.r, d[2] / r.r, 1e-12, "z axis");
  }
}

TEST(SphericalCamera, ClampsAndLimits) {
  Probe c = view_camera();
  c.MoveUp(10);
  EXPECT_EQ(c.GetTheta(), kMaxTheta);
  c.MoveUp(-10);
  EXPECT_EQ(c.GetTheta(), -kMaxTheta);
  c.ZoomIn(100);
  EXPECT_EQ(c.GetRadius(), 1.0);
  c.ZoomIn(-50);
  EXPECT_EQ(c.GetRadius(), 51.0);  // no upper limit
  // A negative sensitivity inverts the zoom but keeps the floor at its absolute value.
  Probe n = view_camera(-2.0);
  n.ZoomIn(-100);
  EXPECT_EQ(n.GetRadius(), 2.0);
  // No wrap of the azimuth.
  Probe w = view_camera();
  for (int i = 0; i < 1000; ++i) w.MoveRight(0.05);
  EXPECT_NEAR(w.GetPhi(), -kPi / 4 + 50, 1e-9);
  // SetPosition takes any elevation.
  w.SetPosition(3, 0, 2.0);
  EXPECT_EQ(w.GetTheta(), 2.0);
}

TEST(SphericalCamera, ZeroRadiusLeavesFiniteAxes) {
  Probe c(0, 0.3, 0.2, f0, up, 1, 1);
  for (const double* v : {c.x(), c.y(), c.z(), c.x2(), c.y2()})
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(v[i]));
  expect_vec(c.eye(), 0, 0, 0, 0, "eye at the focus");
}

TEST(SphericalCamera, FocusResetPushPop) {
  Probe c = view_camera();
  // Pop before any push returns to the constructed orbit and focus.
  c.MoveRight(1);
  c.PopPosition();
  EXPECT_EQ(c.GetPhi(), -kPi / 4);
  expect_vec(c.eye(), 5, 7.0710678, 5, 1e-6, "pop without push");

  double f[3] = {1, 2, 3};
  c.SetFocusPosition(f);
  expect_vec(c.eye(), 6, 9.0710678, 8, 1e-6, "eye moves with the focus");
  c.MoveRight(0.7);
  c.ZoomIn(3);
  c.Reset();
  EXPECT_EQ(c.GetRadius(), 10);
  expect_vec(c.focus(), 1, 2, 3, 0, "reset keeps the focus");

  c.PushPosition();
  c.SetPosition(4, 1, 0.1);
  c.PushPosition();  // the second push overwrites the first
  double g[3] = {-5, 0, 0};
  c.SetFocusPosition(g);
  c.MoveUp(0.3);
  c.PopPosition();
  EXPECT_EQ(c.GetRadius(), 4);
  EXPECT_EQ(c.GetPhi(), 1);
  expect_vec(c.focus(), 1, 2, 3, 0, "focus restored");
  expect_vec(c.eye(), 1 + 4 * std::cos(1) * std::cos(0.1), 2 + 4 * std::sin(0.1), 3 - 4 * std::sin(1) * std::cos(0.1),
             1e-12, "eye recomputed");

  // MoveIn slides the focus (and the eye) along the back axis.
  Probe m = view_camera();
  m.MoveIn(-2);
  expect_vec(m.focus(), -1, -1.4142136, -1, 1e-6, "focus moved in");
  EXPECT_EQ(m.GetRadius(), 10);

  // SetDefault makes the current orbit the one Reset restores.
  m.SetPosition(7, 0.1, 0.2);
  m.SetDefault();
  m.SetPosition(1, 1, 1);
  m.Reset();
  EXPECT_EQ(m.GetRadius(), 7);
}

TEST(SphericalCamera, PositionFileRoundTripAndMissingFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string path = (dir.path() + "/cam.txt").toStdString();
  Probe c(12.3456789, -0.123456789, 1.23456789, f0, up, 1, 1);
  c.SavePosition(path.data());
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(line, "12.3457 -0.123457 1.23457\n");

  Probe d = view_camera();
  d.LoadPosition(path.data());
  EXPECT_EQ(d.GetRadius(), 12.3457);
  EXPECT_EQ(d.GetPhi(), -0.123457);
  EXPECT_EQ(d.GetTheta(), 1.23457);
  expect_vec(d.eye(), 12.3457 * std::cos(-0.123457) * std::cos(1.23457), 12.3457 * std::sin(1.23457),
             -12.3457 * std::sin(-0.123457) * std::cos(1.23457), 1e-12, "eye after load");

  std::string missing = (dir.path() + "/none.txt").toStdString();
  Probe e = view_camera();
  testing::internal::CaptureStdout();
  e.LoadPosition(missing.data());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Warning: file " + missing + " does not exist. Camera position not modified.\n");
  EXPECT_EQ(e.GetRadius(), 10);

  // A file that cannot be written is left alone without a crash.
  std::string bad = (dir.path() + "/no/such/dir.txt").toStdString();
  c.SavePosition(bad.data());
  EXPECT_EQ(std::fopen(bad.c_str(), "r"), nullptr);

  // A short file keeps the values it does not hold.
  f = std::fopen(path.c_str(), "w");
  std::fputs("3.5\n", f);
  std::fclose(f);
  Probe g = view_camera();
  g.LoadPosition(path.data());
  EXPECT_EQ(g.GetRadius(), 3.5);
  EXPECT_EQ(g.GetPhi(), -kPi / 4);
}

// What the proposal is for: a camera on its orbit around the model's centre
// sees the whole model sphere between the near and far clipping planes.
TEST(SphericalCamera, ProposedOrbitKeepsTheModelInsideTheClippingRange) {
  for (double radius : {1e-3, 2.0, 5e4}) {
    SCOPED_TRACE(radius);
    double fx, fy, fz, r, n, far;
    SphericalCamera::DetermineCameraParameters(1, -2, 3, radius, &fx, &fy, &fz, &r, &n, &far);
    EXPECT_EQ(fx, 1);
    EXPECT_EQ(fy, -2);
    EXPECT_EQ(fz, 3);
    EXPECT_GT(r - radius, n);    // the nearest point of the model
    EXPECT_LT(r + radius, far);  // the farthest
    EXPECT_GT(n, 0);
  }
}

// Reference M for an azimuth: rows (a0, 0, b0), (0, 1, 0), (a1, 0, b1).
struct M3 {
  double m[3][3];
};
M3 reference_m(double phi) {
  const double a0 = -std::sin(phi), a1 = -std::cos(phi), b0 = std::cos(phi), b1 = -std::sin(phi);
  return {{{a0, 0, b0}, {0, 1, 0}, {a1, 0, b1}}};
}

TEST(SphericalCamera, FrameConversions) {
  const double phi = 0.4;
  Probe c(5, phi, 0.3, f0, up, 1, 2.5);
  double o[3] = {1, -1, 2};
  c.SetOrigin(o);
  const M3 M = reference_m(phi);
  double v[3] = {0.3, -1.2, 2.0};
  double Mv[3];
  for (int i = 0; i < 3; ++i) Mv[i] = M.m[i][0] * v[0] + M.m[i][1] * v[1] + M.m[i][2] * v[2];

  double w[3];
  c.CameraVector2WorldVector2D(v, w);
  expect_vec(w, 1 + 2.5 * Mv[0], -1 + 2.5 * Mv[1], 2 + 2.5 * Mv[2], 1e-12, "point");
  c.CameraVector2WorldVector2D(v[0], v[1], v[2], w);
  expect_vec(w, 1 + 2.5 * Mv[0], -1 + 2.5 * Mv[1], 2 + 2.5 * Mv[2], 1e-12, "point, scalars");
  c.CameraVector2WorldVector_OrientationOnly2D(v, w);
  expect_vec(w, 2.5 * Mv[0], 2.5 * Mv[1], 2.5 * Mv[2], 1e-12, "vector");
  // Back to the camera frame: M is orthogonal, so M^T undoes it (without scale).
  double back[3];
  c.WorldVector2CameraVector_OrientationOnly2D(Mv, back);
  expect_vec(back, v[0], v[1], v[2], 1e-12, "inverse");
  float fw[3] = {float(Mv[0]), float(Mv[1]), float(Mv[2])}, fc[3];
  c.WorldVector2CameraVector_OrientationOnly2D(fw, fc);
  EXPECT_NEAR(fc[0], v[0], 1e-6);
  EXPECT_EQ(fc[1], fw[1]);
  EXPECT_NEAR(fc[2], v[2], 1e-6);

  // 3D: camera axes to the world.
  c.CameraVector2WorldVector_OrientationOnly3D(0, 0, 1, w);
  double eye[3];
  c.GetAbsWorldPosition(eye[0], eye[1], eye[2]);
  expect_vec(w, 2.5 * eye[0] / 5, 2.5 * eye[1] / 5, 2.5 * eye[2] / 5, 1e-12, "back axis");

  // Rotation and transform: W = M C; translation o + s M t; last row (0, 0, 0, 1).
  double C[16], W[16];
  for (int i = 0; i < 16; ++i) C[i] = 0.1 * (i + 1) - 0.7 * (i % 3);
  c.CameraTransform2WorldTransform2D(C, W);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double e = 0;
      for (int k = 0; k < 3; ++k) e += M.m[i][k] * C[4 * k + j];
      EXPECT_NEAR(W[4 * i + j], e, 1e-12) << i << j;
    }
    double t = 0;
    for (int k = 0; k < 3; ++k) t += M.m[i][k] * C[4 * k + 3];
    EXPECT_NEAR(W[4 * i + 3], o[i] + 2.5 * t, 1e-12) << i;
  }
  EXPECT_EQ(W[12], 0);
  EXPECT_EQ(W[13], 0);
  EXPECT_EQ(W[14], 0);
  EXPECT_EQ(W[15], 1);

  double R3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, RW[9];
  c.CameraRotation2WorldRotation2D(R3, RW);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double e = 0;
      for (int k = 0; k < 3; ++k) e += M.m[i][k] * R3[3 * k + j];
      EXPECT_NEAR(RW[3 * i + j], e, 1e-12);
    }

  // The column-major forms agree with the row-major one on the transposed layout.
  float CF[16], WF[16], WN[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) CF[4 * j + i] = static_cast<float>(C[4 * i + j]);
  c.CameraTransform2WorldTransform2D_ColumnMajor(CF, WF);
  c.CameraTransform2WorldTransform2D_NoScaling_ColumnMajor(CF, WN);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(WF[4 * j + i], W[4 * i + j], 1e-5) << i << j;
  for (int i = 0; i < 3; ++i) {
    double t = 0;
    for (int k = 0; k < 3; ++k) t += M.m[i][k] * C[4 * k + 3];
    EXPECT_NEAR(WN[12 + i], o[i] + t, 1e-5) << i;
  }
  float CR[16], WR[16];
  for (int i = 0; i < 16; ++i) CR[i] = static_cast<float>(C[i]);
  c.CameraTransform2WorldTransform2D(CR, WR);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(WR[i], W[i], 1e-5) << i;

  // Stereo pair: half the separation along the right axis on each side.
  double l[3], r[3];
  c.GetStereoPosition(0.2, &l[0], &l[1], &l[2], &r[0], &r[1], &r[2]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i] - l[i], 0.2 * (i == 1 ? 0 : (i == 0 ? -std::sin(phi) : -std::cos(phi))), 1e-12);
}

}  // namespace

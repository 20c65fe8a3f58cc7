/*
 * Implements the orbit camera. Each orbit or focus change ends in update(), which places the eye
 * from R, Phi and Theta and then rebuilds the unit axes that Look, the stereo positions and the
 * conversions read. The 2D conversions work in the horizontal plane only: they turn camera-frame
 * vectors, rotations and 4x4 transforms about the world y axis by the azimuth, leave y unchanged,
 * and then scale and shift by origin where stated. One saved state backs push and pop, and R0,
 * Phi0 and Theta0 back Reset.
 */
#include "camera.hpp"

#include <GL/glu.h>

#include <cmath>
#include <cstdio>

namespace {
// 89 degrees: the eye never looks straight along the up vector.
constexpr double kMaxTheta = 89.0 * 3.14159265358979323846 / 180.0;
}  // namespace

// Copies three doubles each from the focus and up pointers and starts origin at zero; R0, Phi0 and
// Theta0 hold the orbit that Reset returns to.
SphericalCamera::SphericalCamera(double R_, double Phi_, double Theta_, double* focusPosition_, double* up_,
                                 double movementSensitivity_, double camera2WorldScalingFactor_)
    : R0(R_),
      Phi0(Phi_),
      Theta0(Theta_),
      R(R_),
      Phi(Phi_),
      Theta(Theta_),
      movementSensitivity(movementSensitivity_),
      camera2WorldScalingFactor(camera2WorldScalingFactor_) {
  for (int i = 0; i < 3; ++i) {
    focusPosition[i] = focusPosition_[i];
    up[i] = up_[i];
    origin[i] = 0.0;
  }
  // A pop before any push must not read garbage: it returns here.
  savedState = {R0, Phi0, Theta0, {focusPosition[0], focusPosition[1], focusPosition[2]}};
  // Reset runs update(), so the eye and axes are valid before any other call.
  Reset();
}

// The eye must be placed first, because ComputeLocalCoordinateSystem takes zAxis as cameraPosition
// minus the focus.
void SphericalCamera::update() {
  ComputeCameraPosition();
  ComputeLocalCoordinateSystem();
}

void SphericalCamera::MoveRight(double amount) {
  // Phi grows without bound; cos and sin give the same eye for any multiple of 2 pi.
  Phi += movementSensitivity * amount;
  update();
}

void SphericalCamera::MoveUp(double amount) {
  Theta += movementSensitivity * amount;
  if (Theta > kMaxTheta) Theta = kMaxTheta;
  if (Theta < -kMaxTheta) Theta = -kMaxTheta;
  update();
}

void SphericalCamera::ZoomIn(double amount) {
  R -= movementSensitivity * amount;
  // Example: with sensitivity 0.5 and R 1, ZoomIn(3) gives -0.5, which is raised to 0.5; a
  // negative amount zooms out with no ceiling.
  if (R < std::fabs(movementSensitivity)) R = std::fabs(movementSensitivity);
  update();
}

void SphericalCamera::MoveIn(double amount) {
  // zAxis points from the focus to the eye, so a positive amount moves the focus and the eye
  // together backwards along the line of sight, with R unchanged.
  for (int i = 0; i < 3; ++i) focusPosition[i] += amount * zAxis[i];
  update();
}

// Unlike MoveUp and ZoomIn, no clamp is applied to theta or r here.
void SphericalCamera::SetPosition(double r, double phi, double theta) {
  R = r;
  Phi = phi;
  Theta = theta;
  update();
}

void SphericalCamera::SetFocusPosition(double* focusPosition_) {
  for (int i = 0; i < 3; ++i) focusPosition[i] = focusPosition_[i];
  update();
}

// Only the orbit is restored; the focus stays where it is.
void SphericalCamera::Reset() {
  R = R0;
  Phi = Phi0;
  Theta = Theta0;
  update();
}

// A second push overwrites the first; the eye and axes are not stored, since update() derives them
// again on pop.
void SphericalCamera::PushPosition() {
  savedState.R = R;
  savedState.Phi = Phi;
  savedState.Theta = Theta;
  for (int i = 0; i < 3; ++i) savedState.focusPosition[i] = focusPosition[i];
}

void SphericalCamera::PopPosition() {
  R = savedState.R;
  Phi = savedState.Phi;
  Theta = savedState.Theta;
  for (int i = 0; i < 3; ++i) focusPosition[i] = savedState.focusPosition[i];
  update();
}

// Makes the present orbit the one Reset returns to; the focus is not part of it, and nothing
// visible changes, so no update is needed.
void SphericalCamera::SetDefault() {
  R0 = R;
  Phi0 = Phi;
  Theta0 = Theta;
}

// Reads the eye cached by the last update(), which every setter above runs.
void SphericalCamera::Look() {
  gluLookAt(cameraPosition[0], cameraPosition[1], cameraPosition[2], focusPosition[0], focusPosition[1],
            focusPosition[2], up[0], up[1], up[2]);
}

void SphericalCamera::GetFocusPosition(double* focusPosition_) {
  for (int i = 0; i < 3; ++i) focusPosition_[i] = focusPosition[i];
}

void SphericalCamera::GetAbsWorldPosition(double& x, double& y, double& z) {
  x = cameraPosition[0];
  y = cameraPosition[1];
  z = cameraPosition[2];
}

// Copies only slots 0 and 1, which hold the world x and z parts of the horizontal axes.
void SphericalCamera::Get2DAxes(double* xAxis2D_, double* yAxis2D_) {
  for (int i = 0; i < 2; ++i) {
    xAxis2D_[i] = xAxis2D[i];
    yAxis2D_[i] = yAxis2D[i];
  }
}

void SphericalCamera::GetStereoPosition(double earSeparation, double* leftEarX, double* leftEarY,
                                        double* leftEarZ, double* rightEarX, double* rightEarY,
                                        double* rightEarZ) {
  // Each ear sits half the separation along the unit xAxis; a separation of 0.2 puts the ears 0.1
  // to the left and right of the eye.
  const double h = 0.5 * earSeparation;
  *leftEarX = cameraPosition[0] - h * xAxis[0];
  *leftEarY = cameraPosition[1] - h * xAxis[1];
  *leftEarZ = cameraPosition[2] - h * xAxis[2];
  *rightEarX = cameraPosition[0] + h * xAxis[0];
  *rightEarY = cameraPosition[1] + h * xAxis[1];
  *rightEarZ = cameraPosition[2] + h * xAxis[2];
}

double SphericalCamera::GetRadius() { return R; }
double SphericalCamera::GetPhi() { return Phi; }
double SphericalCamera::GetTheta() { return Theta; }
double SphericalCamera::GetCamera2WorldScalingFactor() { return camera2WorldScalingFactor; }
void SphericalCamera::SetCamera2WorldScalingFactor(double s) { camera2WorldScalingFactor = s; }

void SphericalCamera::SetOrigin(double* origin_) {
  for (int i = 0; i < 3; ++i) origin[i] = origin_[i];
}

// Only the orbit is written; the focus and origin are not.
void SphericalCamera::SavePosition(char* filename) {
  FILE* f = std::fopen(filename, "w");
  if (f == nullptr) return;
  std::fprintf(f, "%G %G %G\n", R, Phi, Theta);
  std::fclose(f);
}

void SphericalCamera::LoadPosition(char* filename) {
  FILE* f = std::fopen(filename, "r");
  if (f != nullptr) {
    // A value that cannot be read keeps its old value.
    const int read = std::fscanf(f, "%lf %lf %lf\n", &R, &Phi, &Theta);
    (void)read;
    std::fclose(f);
  } else {
    std::printf("Warning: file %s does not exist. Camera position not modified.\n", filename);
    std::fflush(stdout);
  }
  // Runs on both branches; when the file is missing it recomputes the same eye.
  update();
}

// Example: at Phi 0 the 2D axes are a = (0, -1) and b = (1, 0), so c = (1, 0, 0) maps to w = (0,
// 0, -1).
void SphericalCamera::applyM(const double* c, double* w) const {
  const double a0 = xAxis2D[0], a1 = xAxis2D[1], b0 = yAxis2D[0], b1 = yAxis2D[1];
  const double c0 = c[0], c1 = c[1], c2 = c[2];
  w[0] = a0 * c0 + b0 * c2;
  w[1] = c1;
  w[2] = a1 * c0 + b1 * c2;
}

// Rotates, then scales by camera2WorldScalingFactor and adds origin, so a zero vector maps to
// origin.
void SphericalCamera::CameraVector2WorldVector2D(double* c, double* w) {
  applyM(c, w);
  for (int i = 0; i < 3; ++i) w[i] = origin[i] + camera2WorldScalingFactor * w[i];
}

void SphericalCamera::CameraVector2WorldVector2D(double c0, double c1, double c2, double* w) {
  double c[3] = {c0, c1, c2};
  CameraVector2WorldVector2D(c, w);
}

// Direction only: the result is scaled but never shifted by origin.
void SphericalCamera::CameraVector2WorldVector_OrientationOnly2D(double* c, double* w) {
  applyM(c, w);
  for (int i = 0; i < 3; ++i) w[i] *= camera2WorldScalingFactor;
}

void SphericalCamera::CameraVector2WorldVector_OrientationOnly2D(double c0, double c1, double c2, double* w) {
  double c[3] = {c0, c1, c2};
  CameraVector2WorldVector_OrientationOnly2D(c, w);
}

// Uses the full unit axes, so unlike the 2D forms it also tilts with the elevation Theta; origin
// is not added.
void SphericalCamera::CameraVector2WorldVector_OrientationOnly3D(double c0, double c1, double c2, double* w) {
  for (int i = 0; i < 3; ++i)
    w[i] = camera2WorldScalingFactor * (c0 * xAxis[i] + c1 * yAxis[i] + c2 * zAxis[i]);
}

// Because a and b are orthogonal unit vectors, this transpose undoes the rotation of applyM,
// though not its scale or origin.
void SphericalCamera::WorldVector2CameraVector_OrientationOnly2D(double* w, double* c) {
  const double w0 = w[0], w1 = w[1], w2 = w[2];
  c[0] = xAxis2D[0] * w0 + xAxis2D[1] * w2;
  c[1] = w1;
  c[2] = yAxis2D[0] * w0 + yAxis2D[1] * w2;
}

// Computes the same product in double and narrows it to float; the y part passes through
// unchanged.
void SphericalCamera::WorldVector2CameraVector_OrientationOnly2D(float* w, float* c) {
  const double w0 = w[0], w2 = w[2];
  const float w1 = w[1];
  c[0] = static_cast<float>(xAxis2D[0] * w0 + xAxis2D[1] * w2);
  c[1] = w1;
  c[2] = static_cast<float>(yAxis2D[0] * w0 + yAxis2D[1] * w2);
}

void SphericalCamera::WorldVector2CameraVector_OrientationOnly2D(double w0, double w1, double w2, double* c) {
  double w[3] = {w0, w1, w2};
  WorldVector2CameraVector_OrientationOnly2D(w, c);
}

template <typename T>
void SphericalCamera::rotation2D(const T* c, T* w) const {
  // Columns of C are turned one by one; the input is read whole first so
  // that w may alias c.
  double in[9];
  for (int i = 0; i < 9; ++i) in[i] = c[i];
  for (int j = 0; j < 3; ++j) {
    // Column j of the row-major 3x3 input sits at indices j, 3 + j and 6 + j.
    const double col[3] = {in[j], in[3 + j], in[6 + j]};
    double out[3];
    applyM(col, out);
    for (int i = 0; i < 3; ++i) w[3 * i + j] = static_cast<T>(out[i]);
  }
}

void SphericalCamera::CameraRotation2WorldRotation2D(double* c, double* w) { rotation2D(c, w); }
void SphericalCamera::CameraRotation2WorldRotation2D(float* c, float* w) { rotation2D(c, w); }

// Element (i, j) of a 4x4 transform sits at i * row + j * col.
template <typename T>
void SphericalCamera::transform2D(const T* c, T* w, int row, int col, double scale) const {
  double in[16];
  for (int i = 0; i < 16; ++i) in[i] = c[i];
  auto at = [&](int i, int j) { return i * row + j * col; };
  for (int j = 0; j < 3; ++j) {
    const double colv[3] = {in[at(0, j)], in[at(1, j)], in[at(2, j)]};
    double out[3];
    applyM(colv, out);
    for (int i = 0; i < 3; ++i) w[at(i, j)] = static_cast<T>(out[i]);
  }
  // The translation column is rotated like the axes, then scaled by scale and shifted by origin,
  // as a point would be.
  const double t[3] = {in[at(0, 3)], in[at(1, 3)], in[at(2, 3)]};
  double mt[3];
  applyM(t, mt);
  for (int i = 0; i < 3; ++i) w[at(i, 3)] = static_cast<T>(origin[i] + scale * mt[i]);
  // The last row is forced to (0, 0, 0, 1) whatever the input held.
  for (int j = 0; j < 3; ++j) w[at(3, j)] = 0;
  w[at(3, 3)] = 1;
}

// Row-major: row stride 4 and column stride 1, so the translation sits at indices 3, 7 and 11.
void SphericalCamera::CameraTransform2WorldTransform2D(double* c, double* w) {
  transform2D(c, w, 4, 1, camera2WorldScalingFactor);
}

void SphericalCamera::CameraTransform2WorldTransform2D(float* c, float* w) {
  transform2D(c, w, 4, 1, camera2WorldScalingFactor);
}

// Column-major: element (i, j) sits at i + 4j, so the translation sits at 12, 13 and 14, the
// OpenGL layout.
void SphericalCamera::CameraTransform2WorldTransform2D_ColumnMajor(float* c, float* w) {
  transform2D(c, w, 1, 4, camera2WorldScalingFactor);
}

// As the column-major form above but with scale 1: the translation is rotated and shifted by
// origin without being scaled.
void SphericalCamera::CameraTransform2WorldTransform2D_NoScaling_ColumnMajor(float* c, float* w) {
  transform2D(c, w, 1, 4, 1.0);
}

// Static and touches no camera state; it frames a model from three model radii away. Example:
// radius 2 gives camera radius 6, zNear 0.06 and zFar 600.
void SphericalCamera::DetermineCameraParameters(double centerX, double centerY, double centerZ,
                                                double modelRadius, double* focusX, double* focusY,
                                                double* focusZ, double* cameraRadius, double* zNear,
                                                double* zFar) {
  *focusX = centerX;
  *focusY = centerY;
  *focusZ = centerZ;
  *cameraRadius = 3.0 * modelRadius;
  *zNear = 0.01 * *cameraRadius;
  *zFar = 100.0 * *cameraRadius;
}

// Example: Phi 0 and Theta 0 put the eye at focus + (R, 0, 0); Phi at 90 degrees puts it at focus
// + (0, 0, -R); Theta towards 90 degrees lifts it above the focus along +y.
void SphericalCamera::ComputeCameraPosition() {
  cameraPosition[0] = focusPosition[0] + R * std::cos(Phi) * std::cos(Theta);
  cameraPosition[1] = focusPosition[1] + R * std::sin(Theta);
  cameraPosition[2] = focusPosition[2] - R * std::sin(Phi) * std::cos(Theta);
}

// The length is left in normaLength007, and a zero vector comes back unchanged rather than
// divided.
void SphericalCamera::normalise(double* v) {
  normaLength007 = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (normaLength007 == 0.0) return;
  for (int i = 0; i < 3; ++i) v[i] /= normaLength007;
}

void SphericalCamera::ComputeLocalCoordinateSystem() {
  const double sp = std::sin(Phi), cp = std::cos(Phi), st = std::sin(Theta), ct = std::cos(Theta);
  // xAxis and yAxis are the derivatives of the eye position with respect to Phi and Theta, so they
  // are tangent to the sphere and orthogonal to zAxis, which points from the focus to the eye.
  xAxis[0] = -R * sp * ct;
  xAxis[1] = 0.0;
  xAxis[2] = -R * cp * ct;
  yAxis[0] = -R * cp * st;
  yAxis[1] = R * ct;
  yAxis[2] = R * sp * st;
  for (int i = 0; i < 3; ++i) zAxis[i] = cameraPosition[i] - focusPosition[i];
  normalise(xAxis);
  normalise(yAxis);
  normalise(zAxis);
  // The 2D axes drop the Theta factor and hold world x and z in slots 0 and 1: a is the horizontal
  // tangent, and b is the horizontal direction from the focus towards the eye.
  xAxis2D[0] = -R * sp;
  xAxis2D[1] = -R * cp;
  xAxis2D[2] = 0.0;
  yAxis2D[0] = R * cp;
  yAxis2D[1] = -R * sp;
  yAxis2D[2] = 0.0;
  normalise(xAxis2D);
  normalise(yAxis2D);
}

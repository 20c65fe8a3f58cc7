// Orbit camera of the 3D view: it sits on a sphere of radius R around a focus
// point (azimuth Phi in the x-z plane from +x towards -z, elevation Theta above
// that plane, y up) and always looks at the focus. Every change of the orbit
// or the focus recomputes the eye and the unit axes at once.
#pragma once

class SphericalCamera {
 public:
  SphericalCamera(double R, double Phi, double Theta, double* focusPosition_, double* up_,
                  double movementSensitivity_, double camera2WorldScalingFactor_);

  // Orbit. MoveUp stops at +-89 degrees; ZoomIn never leaves R below
  // |movementSensitivity|; MoveRight does not wrap.
  void MoveRight(double amount);
  void MoveUp(double amount);
  void ZoomIn(double amount);
  void MoveIn(double amount);
  void SetPosition(double r, double phi, double theta);
  void SetFocusPosition(double* focusPosition_);
  void Reset();
  // One saved level; a pop before any push returns to the constructed orbit and focus.
  void PushPosition();
  void PopPosition();
  void SetDefault();

  // gluLookAt into the current OpenGL matrix.
  void Look();

  void GetFocusPosition(double* focusPosition_);
  void GetAbsWorldPosition(double& x, double& y, double& z);
  void Get2DAxes(double* xAxis2D_, double* yAxis2D_);
  void GetStereoPosition(double earSeparation, double* leftEarX, double* leftEarY, double* leftEarZ,
                         double* rightEarX, double* rightEarY, double* rightEarZ);
  double GetRadius();
  double GetPhi();
  double GetTheta();
  double GetCamera2WorldScalingFactor();
  void SetCamera2WorldScalingFactor(double s);
  void SetOrigin(double* origin_);

  // Position file: one line "R Phi Theta" (%G). A file that cannot be opened
  // for reading prints a warning and keeps the orbit; one that cannot be
  // opened for writing is not written.
  void SavePosition(char* filename);
  void LoadPosition(char* filename);

  // Camera frame to world. M has the rows (a0, 0, b0), (0, 1, 0), (a1, 0, b1)
  // with a = xAxis2D, b = yAxis2D; s is the scaling factor, o the origin.
  void CameraVector2WorldVector2D(double* c, double* w);  // o + s M c
  void CameraVector2WorldVector2D(double c0, double c1, double c2, double* w);
  void CameraVector2WorldVector_OrientationOnly2D(double* c, double* w);  // s M c
  void CameraVector2WorldVector_OrientationOnly2D(double c0, double c1, double c2, double* w);
  void CameraVector2WorldVector_OrientationOnly3D(double c0, double c1, double c2, double* w);
  void WorldVector2CameraVector_OrientationOnly2D(double* w, double* c);  // M^T w, unscaled
  void WorldVector2CameraVector_OrientationOnly2D(float* w, float* c);
  void WorldVector2CameraVector_OrientationOnly2D(double w0, double w1, double w2, double* c);
  // 3x3 rotations, row-major: W = M C.
  void CameraRotation2WorldRotation2D(double* c, double* w);
  void CameraRotation2WorldRotation2D(float* c, float* w);
  // 4x4 transforms: rotation M C, translation o + s M t, last row (0, 0, 0, 1).
  void CameraTransform2WorldTransform2D(double* c, double* w);
  void CameraTransform2WorldTransform2D(float* c, float* w);
  void CameraTransform2WorldTransform2D_ColumnMajor(float* c, float* w);
  void CameraTransform2WorldTransform2D_NoScaling_ColumnMajor(float* c, float* w);

  static void DetermineCameraParameters(double centerX, double centerY, double centerZ, double modelRadius,
                                        double* focusX, double* focusY, double* focusZ, double* cameraRadius,
                                        double* zNear, double* zFar);

  void ComputeCameraPosition();
  // Zero-length axes (R = 0) are left as they are rather than divided by zero.
  void ComputeLocalCoordinateSystem();

 protected:
  double R0, Phi0, Theta0;
  double focusPosition[3];
  double up[3];
  double cameraPosition[3];
  double R, Phi, Theta;
  double normaLength007 = 0.0;
  double xAxis[3], yAxis[3], zAxis[3];
  double xAxis2D[3], yAxis2D[3];
  double movementSensitivity;
  double camera2WorldScalingFactor;
  double origin[3];
  struct State {
    double R, Phi, Theta;
    double focusPosition[3];
  } savedState;

 private:
  void update();
  void normalise(double* v);
  // M times a 3-vector (in place safe).
  void applyM(const double* c, double* w) const;
  template <typename T>
  void rotation2D(const T* c, T* w) const;
  template <typename T>
  void transform2D(const T* c, T* w, int row, int col, double scale) const;
};

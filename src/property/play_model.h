// Vector play models: a hysteretic law y(x) as the sum of n play hysterons
// (property/play_hysteron.h), y = sum_i f_i(|p_i|) p_i / |p_i|, each state p_i
// lagging the input x by at most its play width zeta_i.
//
// A model is built once on the job thread and then shared read-only by all
// threads: the states, outputs and Jacobians of an evaluation live in the
// per-thread work area selected by the caller's thread number, and the
// history of an element is kept by the caller (copyStatesIn before an
// evaluation, copyStatesOut when the history is to advance). Evaluations
// allocate nothing.
//
// Vectors are `dimension` doubles; a tensor is 3 x 3 doubles row by row of
// which the top-left dimension x dimension block is read or written. Angles
// are in degrees. The thread number must lie below the count given to
// allocateThreadWork and allocateAngleWeights; that, and the array lengths,
// are the caller's contract (not checked).
#pragma once

#include <vector>

#include "property/play_hysteron.h"
#include "property/play_model_tables.h"

// The work area of one thread: the hysteron states, their last outputs and
// their state and output Jacobians (n blocks of dimension, resp.
// dimension x dimension, doubles, each array followed by unused slack).
struct PlayWorkspace {
  std::vector<double> states;
  std::vector<double> outputs;
  std::vector<double> stateJacobians;
  std::vector<double> outputJacobians;
};

// The hysteresis-model interface through which materials and the state
// store use a model of either dimension.
class BaseModel {
 public:
  virtual ~BaseModel() = default;

  // States p_i := x + zeta_i x / |x| (0 for |x| <= 1e-10), Jacobians 0, then
  // a play step towards x; adds the outputs into y (y is not cleared).
  virtual void initializeStates(int thread, const double* x, double* y) = 0;
  // y and the tangent T of the stored states towards x (no state moves).
  virtual void evaluateWithTangent(int thread, const double* x, double* y, double* T) = 0;
  // y := the outputs of the stored states with the thread's angle weight.
  virtual void sumHysteronOutputs(int thread, double* y) = 0;
  // Play step of every hysteron towards x; y := the sum of the outputs.
  virtual void evaluate(int thread, const double* x, double* y) = 0;
  // T := dy/dx for a step from the stored states towards x; y is read only.
  virtual void differentialTensor(int thread, const double* x, const double* y, double* T) = 0;
  // y := the output of the stored states (no play step), angle from x.
  virtual void evaluateFromStates(int thread, const double* x, double* y) = 0;
  // y := 0 and the thread's outputs and Jacobians := 0 (states kept).
  virtual void clearWorkspace(int thread, double* y) = 0;
  // Loss per cycle (the loop integral of y dx) for an alternating input of
  // amplitude b >= 0 along one line, for a rotating input of magnitude b,
  // and for a rotating input with the bound of each state taken into
  // account. Overwrite the thread's outputs.
  virtual double alternatingLossAtAmplitude(int thread, double b) = 0;
  virtual double rotationalLossAtAmplitude(int thread, double b) = 0;
  virtual double rotationalLossWithLimit(int thread, double b) = 0;

  virtual void setId(int id) = 0;
  virtual int getId() const = 0;
  virtual int getDimension() const = 0;
  virtual int getNoHysteron() const = 0;
  virtual double getBs() const = 0;
  virtual void setBr(double br) = 0;
  virtual double getBr() const = 0;
  // Plain copies of the n x dimension state values of a thread.
  virtual void copyStatesOut(int thread, double* destination) const = 0;
  virtual void copyStatesIn(int thread, const double* source) = 0;
  // The hysteron array, for the shape-table readers.
  virtual PlayHysteron* getHysteron(int i) = 0;
  // Work areas (all zero) and angle weights ({0, 0, 1}) for `threads`
  // threads; called once before any evaluation.
  virtual void allocateThreadWork(int threads) = 0;
  virtual void allocateAngleWeights(int threads) = 0;
  virtual double getAngle(int index) const = 0;
  virtual void setAngle(int index, double degrees) = 0;
  // angleMin, angleMax, angleRange from the first and last angle.
  virtual void updateAngleRange() = 0;
  virtual int getNoAngles() const = 0;
  virtual void setSymmetryMode(int mode) = 0;
  virtual void setAngleDependent(bool dependent) = 0;
  // The angle of the line of x (components 0 and 1) in [0, 180), folded
  // into the range of the angles (reflected at the last angle for a
  // symmetry mode other than 0, repeated periodically for 0), and the two
  // tables around it with the weight of the lower one.
  virtual void computeAngleWeight(const double* x, AngleWeight* w) const = 0;
  virtual void setBMinLossCorrection(double b) = 0;
  // The model takes ownership of the table (and of the curve set).
  virtual void attachLossData(LossData* table) = 0;
  virtual void attachInitialCurves(AnisoInitialCurves* curves) = 0;
  virtual bool isLossDataAttached() const = 0;
  // The number of work areas allocated (thread numbers below it are valid).
  virtual int getThreadCount() const = 0;

  // The next model of the model list; a model owns its successor.
  BaseModel* next = nullptr;
};

template <class Hysteron>
class PlayModel : public BaseModel {
 public:
  static constexpr int D = Hysteron::kDimension;

  // A model of noHysteron hysterons of widths 0, dZeta, 2 dZeta, ... with
  // dZeta = Bs / noHysteron, noAngles empty shape tables per hysteron and
  // ioFactor 1/mu0 for IO_v 1, mu0 for IO_v 2, 0 otherwise. dimension must
  // be that of the hysteron class (checked).
  PlayModel(int noAngles, int dimension, int IO_v, double Bs, double Hs, int noHysteron);
  ~PlayModel() override;
  PlayModel(const PlayModel&) = delete;
  PlayModel& operator=(const PlayModel&) = delete;

  void initializeStates(int thread, const double* x, double* y) override;
  void evaluateWithTangent(int thread, const double* x, double* y, double* T) override;
  void sumHysteronOutputs(int thread, double* y) override;
  void evaluate(int thread, const double* x, double* y) override;
  void differentialTensor(int thread, const double* x, const double* y, double* T) override;
  void evaluateFromStates(int thread, const double* x, double* y) override;
  void clearWorkspace(int thread, double* y) override;
  double alternatingLossAtAmplitude(int thread, double b) override;
  double rotationalLossAtAmplitude(int thread, double b) override;
  double rotationalLossWithLimit(int thread, double b) override;

  void setId(int value) override { id = value; }
  int getId() const override { return id; }
  int getDimension() const override { return dimension; }
  int getNoHysteron() const override { return noHysteron; }
  double getBs() const override { return Bs; }
  void setBr(double value) override { br = value; }
  double getBr() const override { return br; }
  void copyStatesOut(int thread, double* destination) const override;
  void copyStatesIn(int thread, const double* source) override;
  PlayHysteron* getHysteron(int i) override { return &hysterons[i]; }
  void allocateThreadWork(int threads) override;
  void allocateAngleWeights(int threads) override;
  double getAngle(int index) const override { return angles[index]; }
  void setAngle(int index, double degrees) override { angles[index] = degrees; }
  void updateAngleRange() override;
  int getNoAngles() const override { return noAngles; }
  void setSymmetryMode(int mode) override { symmetryMode = mode; }
  void setAngleDependent(bool dependent) override { angleDependent = dependent; }
  void computeAngleWeight(const double* x, AngleWeight* w) const override;
  void setBMinLossCorrection(double b) override { bMinLossCorrection = b; }
  void attachLossData(LossData* table) override;
  void attachInitialCurves(AnisoInitialCurves* curves) override;
  bool isLossDataAttached() const override { return hasLossData; }
  int getThreadCount() const override {
    const size_t a = threadWork.size(), b = threadAngleWeights.size();
    return static_cast<int>(a < b ? a : b);
  }

  // The loss-table factor at the input magnitude b: the table interpolated
  // inside its magnitudes, its first factor below them and its last beyond
  // them (so the corrected law stays continuous in b).
  double lossFactor(double b) const;
  // Scales the output components 0 and 1 by the factors of the initial
  // curves at the magnitude and angle of x.
  void applyInitialCurves(const double* x, double* y) const;

  int id = 0;
  int dimension;
  int IO_v;
  double Bs;
  double Hs;
  double br = 0.0;
  double ioFactor;
  int noHysteron;
  Hysteron* hysterons = nullptr;  // owned, widths ascending
  std::vector<double> angles;
  int symmetryMode = 0;
  int noAngles;
  bool angleDependent = false;
  double angleMax = 0.0;
  double angleMin = 0.0;
  double angleRange = 0.0;
  double bMinLossCorrection = 0.0;
  bool hasLossData = false;
  bool hasInitialCurves = false;
  LossData* lossData = nullptr;                 // owned
  AnisoInitialCurves* initialCurves = nullptr;  // owned
  std::vector<PlayWorkspace> threadWork;
  std::vector<AngleWeight> threadAngleWeights;

 private:
  void playStep(const Hysteron& h, const double* x, double* p) const;
  void hysteronOutput(const Hysteron& h, const double* p, const AngleWeight& w, double* out) const;
  void playJacobian(const Hysteron& h, const double* x, const double* p, double* J) const;
  void outputJacobian(const Hysteron& h, double f, const double* p, double v, const double* J,
                      const AngleWeight& w, double* K) const;
  void tangentOfStates(int thread, const double* x, double* y, double* T);
  double rotationalTerm(const Hysteron& h, double c, double weight, double* out) const;
  // The loss-table factor for x with output y, or 1 where no correction is
  // made (no table, |x| = 0, |x| below bMinLossCorrection, |y| = 0).
  double correctionFactor(const double* x, const double* y) const;
  void correctOutput(const double* x, double* y) const;
  void lossCorrect(const double* x, double* y) const;
  void initialCurveFactors(const double* x, double* f0, double* f1) const;
};

typedef PlayModel<PlayHysteron2d> PlayModel2d;
typedef PlayModel<PlayHysteron3d> PlayModel3d;

// The free-space slope of the output per input for a header value IO_v.
double play_model_io_factor(int IO_v);

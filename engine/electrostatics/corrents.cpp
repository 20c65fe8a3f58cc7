// Face currents of the current box by the direct method, per time step: the
// Laplace term (laplace_tables.cpp), then every listed electron's
// displacement current (the change of its flux through each face,
// face_fluxes.cpp) and conduction current (its crossings of a face). An
// electron's steps that follow one another are kept as one open segment and
// summed when the chain breaks or the sums are read; a thread of its own may
// sum a step's electrons while the next step flies.
#include "electrostatics/corrents.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "common/alloc_check.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/constants.hpp"
#include "common/parallel.hpp"
#include "common/run_state.hpp"
#include "electrostatics/corrents_internal.hpp"

namespace kestran {

using namespace corrents_detail;

namespace {

// Face fluxes (electrons x faces) of a step that make a thread worth waking
// when the thread count is not chosen. With every flux evaluated each step
// (kestran_device_bench, the GaAs diode with an 8x cross-section, about
// 30,000 fluxes a step at 15 ns each) 2 threads took 0.70x the one-thread
// CPU; since an electron's fluxes are evaluated once per chain of steps
// (about 7x less work a step), 2 threads on that device took 1.3-1.6x the
// CPU and saved no wall time, so a thread now needs some 100,000 fluxes. The
// figures come from a shared 8-core machine and are rough.
constexpr int64_t kFaceFluxesPerThread = 100000;

// The displacement part (now - ant) / tau of a particle's face currents, two
// faces at a time where the processor has the instructions (the same bits).
void displacement(const double* now, const double* ant, double tau, double* cp, size_t n) {
  size_t q = 0;
#if defined(__SSE2__)
  const __m128d vt = _mm_set1_pd(tau);
  for (; q + 2 <= n; q += 2)
    _mm_storeu_pd(cp + q, _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(now + q), _mm_loadu_pd(ant + q)), vt));
#endif
  for (; q < n; ++q) cp[q] = (now[q] - ant[q]) / tau;
}

// Whether the straight path from the start to the present position meets the
// face plane inside the face rectangle (edges included); s differs from s0.
// An end on the plane is where the path meets it, unrounded.
bool crosses_inside(const pv_rec& f, double s, double u, double w, double s0, double u0, double w0) {
  double uc, wc;
  if (s == f.pla) {
    uc = u, wc = w;
  } else if (s0 == f.pla) {
    uc = u0, wc = w0;
  } else {
    const double t = (f.pla - s0) / (s - s0);
    uc = u0 + t * (u - u0), wc = w0 + t * (w - w0);
  }
  return f.lim1_ini <= uc && uc <= f.lim1_fi && f.lim2_ini <= wc && wc <= f.lim2_fi;
}

// An electron created or removed since the last step, booked as a move along
// points[0] .. points[legs] over one time step. Created, it had no flux at
// the first point: it comes from beyond the contact, through its faces; removed,
// it has none at the last one.
constexpr uint8_t kNoStart = 1, kNoEnd = 2;

struct ContactEvent {
  double point[3][3];
  int32_t legs;    // 1 or 2
  uint8_t absent;  // kNoStart, kNoEnd (below)
};

// The events since the last step, in the order they happened (the flight's thread).
std::vector<ContactEvent>& incoming_events() {
  static std::vector<ContactEvent> e;
  return e;
}

// One time step's electron currents: the list and positions as they stood,
// and what the sums need of the box.
struct ParticleStep {
  static constexpr int32_t kBatch = 4096;
  struct Position {
    double now[3], ant[3];
    bool valid;  // the slot lies in the bank
  };
  std::vector<int32_t> slots;
  std::vector<Position> pos;
  std::vector<ContactEvent> events;
  // The sums this step adds to: each face's corrent (volume-major), then
  // each volume's corrent_total, copied from the face records before the
  // step and back after it. The summing thread writes only these, and the
  // additions are those of one walk over the records.
  std::vector<double> sums;
  int32_t nvol = 0, threads = 1, vol_font = 0, vol_drenador = 0;
  double mid = 0, tp = 0, dt = 0;
  bool sides = false;
  bool unfolded = false;  // sums hold a step not yet copied back
};

ParticleStep& particle_step() {
  static ParticleStep s;
  return s;
}

// ---------------------------------------------------------------------------
// Pending displacement currents. A particle's displacement current over a
// step is (flux(now) - flux(ant)) / tau; over steps in which each start is
// the last step's end (bit for bit), tau and the side of the side total stay
// the same, these add up to (flux(last end) - flux(first start)) / tau. So a
// particle's steps are kept as one open segment, with the conduction terms of
// its crossings, and the fluxes are evaluated only when the chain breaks or
// the sums are read (acaba_corrents): once per record interval for most
// particles instead of once per step. Read after every step, the sums have
// the bits of the step-by-step walk; read less often, they differ from it
// only by the rounding of the terms the walk adds one by one.

// Conduction terms one segment keeps; a step that crosses more faces than
// are left closes the segment first.
constexpr int32_t kSegmentCrossings = 8;

struct Segment {
  double start[3], end[3];
  double tau;
  int32_t side;      // -1 the drain's total, +1 the source's
  int32_t crossings;  // conduction terms kept, or -1: found from start and end
  bool open;
  // kNoStart: the electron did not exist at the start (it was created), so
  // its flux there is 0; kNoEnd: nor at the end (it was removed).
  uint8_t absent = 0;
  int32_t face[kSegmentCrossings];
  double cond[kSegmentCrossings];
};

inline bool same_bits(const double (&a)[3], const double (&b)[3]) {
  return std::bit_cast<uint64_t>(a[0]) == std::bit_cast<uint64_t>(b[0]) &&
         std::bit_cast<uint64_t>(a[1]) == std::bit_cast<uint64_t>(b[1]) &&
         std::bit_cast<uint64_t>(a[2]) == std::bit_cast<uint64_t>(b[2]);
}

// The sums to add, in the order they are added: one or two segments each
// (a segment closed and a step that could not open one).
struct RowJob {
  int32_t slot, parts;
  Segment part[2];
};

struct Pending {
  std::vector<Segment> segments;  // per slot
  std::vector<int32_t> opened;    // slots in the order their segments opened
  std::vector<RowJob> jobs;
  // Drops every segment (they belong to other blocks or another geometry).
  void drop(size_t nslots) {
    segments.assign(nslots, Segment{});
    opened.clear();
  }
};

Pending& pending() {
  static Pending p;
  return p;
}

// Rows of a batch of jobs: the faces, the drain's and the source's side
// totals and which of them count; kept between calls so that no step allocates.
std::vector<double>& batch_currents() {
  static std::vector<double> b;
  return b;
}
std::vector<std::vector<double>>& part_scratch() {
  static std::vector<std::vector<double>> s;
  return s;
}

// Which side of a face plane a coordinate lies on: -1 below, +1 above, 0 on it.
inline int32_t side_of(double s, double pla) { return int32_t(s > pla) - int32_t(s < pla); }

// The conduction terms of a move from ant to now: only a face whose plane
// the move crosses, reaches or leaves along its normal can be crossed, and
// then only through the face itself, edges included (the same plane carries
// the faces of the volumes beside this one). A move that ends or starts on the
// plane is half a crossing, so an electron that lands on a face and goes on
// crosses it once, one that lands and turns back not at all. With the
// displacement currents each step keeps Kirchhoff's law only where the charge
// on the surface is half inside the volume: inside a face, one material on
// both sides (the face gives a point in its plane no flux, the rest of the
// closed surface half the full solid angle). On an edge of the volume the
// share inside is 1/4, at a corner 1/8, on a face between two materials
// eps_in / (eps_in + eps_out): the landing step then misses the law by the
// share's distance from 1/2 times q / tau and the step that leaves makes it
// up. A move straight through an edge of the volume counts on both its faces,
// q / tau too much. Each needs a flight to end on a wall or pass through a
// line exactly, which a flight all but never does (a crossing ends past the wall):
// they are left so. fn(face, term) in face order.
template <class F>
void conduction(const double (&now)[3], const double (&ant)[3], double tau, F&& fn) {
  FluxCache& fc = cache();
  if (!fc.may_cross(now, ant)) return;
  const pv_rec* faces = fc.faces().data();
  for (const FluxCache::Crossable& k : fc.crossable_faces()) {
    const int32_t to = side_of(now[k.axis], k.pla), from = side_of(ant[k.axis], k.pla);
    if (to == from) continue;
    const pv_rec& r = faces[k.face];
    double sn, un, wn, sa, ua, wa;
    local(r.eix, now[0], now[1], now[2], sn, un, wn);
    local(r.eix, ant[0], ant[1], ant[2], sa, ua, wa);
    if (!crosses_inside(r, sn, un, wn, sa, ua, wa)) continue;
    // Whole crossings (to - from = +-2) have the bits of +-q / tau.
    fn(k.face, r.signe * (0.5 * double(to - from) * (q_e / tau)));
  }
}

// The flux of an electron that is not there, through every face.
std::vector<double>& no_flux() {
  static std::vector<double> z;
  return z;
}

// A segment's face currents into cp and its side total.
double segment_currents(const Segment& g, int32_t slot, int32_t worker, double* cp, int32_t nfaces) {
  FluxCache& fc = cache();
  const double *phi_now, *phi_ant;
  fc.get(slot, worker, g.end, g.start, phi_now, phi_ant);
  if (g.absent & kNoStart) phi_ant = no_flux().data();
  if (g.absent & kNoEnd) phi_now = no_flux().data();
  displacement(phi_now, phi_ant, g.tau, cp, size_t(nfaces));
  if (g.crossings < 0)
    conduction(g.end, g.start, g.tau, [&](int32_t q, double c) { cp[q] += c; });
  else
    for (int32_t c = 0; c < g.crossings; ++c) cp[g.face[c]] += g.cond[c];
  double s_tot = 0;
  for (const int32_t q : fc.side_faces()) s_tot += cp[q];
  return s_tot;
}

// Evaluates the jobs on the threads, each into its own row, and adds the rows
// to the step's sums (st.sums, never the face records) in job order: the sums
// have the bits of one thread's walk whatever the thread count.
void run_jobs(ParticleStep& st, const std::vector<RowJob>& jobs, int32_t threads) {
  FluxCache& fc = cache();
  const int32_t nfaces = 6 * st.nvol, row = nfaces + 3;
  const int32_t njobs = int32_t(jobs.size());
  if (njobs == 0) return;
  double* out = batch_currents().data();
  std::vector<int32_t> slots;
  for (int32_t first = 0; first < njobs; first += ParticleStep::kBatch) {
    const int32_t count = std::min(ParticleStep::kBatch, njobs - first);
    slots.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) slots[size_t(i)] = jobs[size_t(first + i)].slot;
    // Threads work on distinct slots (their cache entries); jobs naming a
    // slot twice are walked by one thread. A thread takes some tens of
    // particles at least (tens of microseconds of work), or waking it costs
    // more than it saves.
    const int32_t batch_threads = fc.distinct_slots(slots.data(), count) ? std::clamp(count / 48, 1, threads) : 1;
    const int32_t grain = std::max(8, count / (4 * batch_threads));
    parallel_for(count, grain, batch_threads, [&](int64_t begin, int64_t end, int32_t worker) {
      for (int64_t i = begin; i < end; ++i) {
        const RowJob& job = jobs[size_t(first + i)];
        double* cp = out + size_t(i) * size_t(row);
        cp[nfaces] = cp[nfaces + 1] = cp[nfaces + 2] = 0;
        for (int32_t k = 0; k < job.parts; ++k) {
          const Segment& g = job.part[k];
          double* dst = k == 0 ? cp : part_scratch()[size_t(worker)].data();
          const double s_tot = segment_currents(g, job.slot, worker, dst, nfaces);
          if (k > 0)
            for (int32_t q = 0; q < nfaces; ++q) cp[q] += dst[q];
          cp[nfaces + (g.side < 0 ? 0 : 1)] += s_tot;
          cp[nfaces + 2] = double(int32_t(cp[nfaces + 2]) | (g.side < 0 ? 1 : 2));
        }
      }
    });
    double* face_sum = st.sums.data();
    double* total_sum = face_sum + nfaces;
    for (int32_t i = 0; i < count; ++i) {
      const double* cp = out + size_t(i) * size_t(row);
      for (int32_t q = 0; q < nfaces; ++q) face_sum[q] += cp[q];
      if (!st.sides) continue;
      const int32_t used = int32_t(cp[nfaces + 2]);
      if (used & 1) total_sum[st.vol_drenador - 1] += cp[nfaces];
      if (used & 2) total_sum[st.vol_font - 1] += cp[nfaces + 1];
    }
  }
}

// Sizes the rows and the threads' scratch for the jobs of a step or a flush.
bool size_rows(int32_t nvol, size_t jobs, int32_t threads) {
  int32_t status = 0;
  try {
    const size_t rows = std::min(jobs, size_t(ParticleStep::kBatch)) * size_t(6 * nvol + 3);
    if (batch_currents().size() < rows) batch_currents().resize(rows);
    auto& s = part_scratch();
    if (s.size() < size_t(threads)) s.resize(size_t(threads));
    for (auto& v : s)
      if (v.size() < size_t(6 * nvol)) v.resize(size_t(6 * nvol));
    if (no_flux().size() < size_t(6 * nvol)) no_flux().resize(size_t(6 * nvol), 0.0);
  } catch (const std::bad_alloc&) {
    status = 5014;
  }
  check_alloc(status);
  return status == 0;
}

// The face records into the sums a step adds to (faces volume-major, then
// each volume's side total); fold_particle_sums copies them back.
bool load_particle_sums(ParticleStep& st) {
  const auto& pv = definicionsdeldispositiu2.pv;
  int32_t status = 0;
  try {
    st.sums.resize(size_t(7 * st.nvol));
  } catch (const std::bad_alloc&) {
    status = 5014;
  }
  check_alloc(status);
  if (status != 0) return false;
  for (int32_t v = 1; v <= st.nvol; ++v) {
    for (int32_t f = 1; f <= 6; ++f) st.sums[size_t(v - 1) * 6 + size_t(f - 1)] = pv(f, v).corrent;
    st.sums[size_t(6 * st.nvol + v - 1)] = pv(1, v).corrent_total;
  }
  st.unfolded = true;
  return true;
}

void fold_particle_sums();

// Adds every open segment to the face records, in the order they opened. On
// the main thread, once the summing thread is done.
void flush_segments(int32_t threads) {
  Pending& pd = pending();
  ParticleStep& st = particle_step();
  // No more threads than the cache has evaluators for.
  threads = std::clamp(cache().workers(), 1, std::max(threads, 1));
  const auto& pv = definicionsdeldispositiu2.pv;
  if (!pv.allocated() || st.nvol > pv.ubound(2)) {
    pd.drop(0);
    return;
  }
  pd.jobs.clear();
  for (const int32_t s : pd.opened) {
    Segment& g = pd.segments[size_t(s)];
    if (!g.open) continue;
    g.open = false;
    RowJob& job = pd.jobs.emplace_back();
    job.slot = s, job.parts = 1, job.part[0] = g;
  }
  pd.opened.clear();
  if (pd.jobs.empty() || !size_rows(st.nvol, pd.jobs.size(), threads) || !load_particle_sums(st)) return;
  run_jobs(st, pd.jobs, threads);
  fold_particle_sums();
}

// A step of the listed particles: each either extends its slot's open
// segment or closes it (its sums then added now, in list order) and opens a
// new one.
void particle_currents(ParticleStep& st) {
  Pending& pd = pending();
  const int32_t nslots = int32_t(pd.segments.size());
  const int32_t nlist = int32_t(st.slots.size());
  pd.jobs.clear();
  // The creations and removals first: they took place before the step's list
  // was read. Each is a whole charge crossing the contact over one time step,
  // with the flux its electron brought or took away; evaluated afresh (slot
  // -1), leaving the kept fluxes of the slot's present electron alone.
  if (st.dt > 0)
    for (const ContactEvent& e : st.events) {
      RowJob& job = pd.jobs.emplace_back();
      job.slot = -1, job.parts = e.legs;
      for (int32_t k = 0; k < e.legs; ++k) {
        Segment& g = job.part[k];
        std::copy(e.point[k], e.point[k] + 3, g.start), std::copy(e.point[k + 1], e.point[k + 1] + 3, g.end);
        g.tau = st.dt, g.crossings = -1, g.open = false;
        g.absent = uint8_t((k == 0 ? e.absent & kNoStart : 0) | (k == e.legs - 1 ? e.absent & kNoEnd : 0));
        // The side of where the electron is at the leg's end, or was at its start.
        g.side = ((g.absent & kNoEnd) ? g.start[0] : g.end[0]) < st.mid ? -1 : 1;
      }
    }
  int32_t face[kSegmentCrossings];
  double cond[kSegmentCrossings];
  for (int32_t i = 0; i < nlist; ++i) {
    const ParticleStep::Position& P = st.pos[size_t(i)];
    if (!P.valid) continue;
    const int32_t s = st.slots[size_t(i)];
    // Every move is a charge shifted over the Poisson step, a new electron's
    // first and shorter flight too: over its own flight time it would count
    // its shift tp / temps_mogut times over.
    const double tau = st.tp;
    if (tau == 0) continue;
    const int32_t side = P.now[0] < st.mid ? -1 : 1;
    int32_t n = 0;
    conduction(P.now, P.ant, tau, [&](int32_t q, double c) {
      if (n < kSegmentCrossings) face[n] = q, cond[n] = c;
      ++n;
    });
    const bool keep = s >= 0 && s < nslots && n <= kSegmentCrossings;
    if (keep) {
      Segment& g = pd.segments[size_t(s)];
      if (g.open && same_bits(P.ant, g.end) && tau == g.tau && side == g.side &&
          g.crossings + n <= kSegmentCrossings) {
        std::copy(P.now, P.now + 3, g.end);
        for (int32_t c = 0; c < n; ++c) g.face[g.crossings + c] = face[c], g.cond[g.crossings + c] = cond[c];
        g.crossings += n;
        continue;
      }
    }
    RowJob& job = pd.jobs.emplace_back();
    job.slot = s, job.parts = 0;
    if (s >= 0 && s < nslots && pd.segments[size_t(s)].open) {
      job.part[job.parts++] = pd.segments[size_t(s)];
      pd.segments[size_t(s)].open = false;
    }
    Segment& fresh = keep ? pd.segments[size_t(s)] : job.part[job.parts++];
    std::copy(P.ant, P.ant + 3, fresh.start), std::copy(P.now, P.now + 3, fresh.end);
    fresh.tau = tau, fresh.side = side, fresh.open = true;
    fresh.crossings = n <= kSegmentCrossings ? n : -1;
    for (int32_t c = 0; c < std::min(n, kSegmentCrossings); ++c) fresh.face[c] = face[c], fresh.cond[c] = cond[c];
    if (keep) pd.opened.push_back(s);
    if (job.parts == 0) pd.jobs.pop_back();
  }
  // Unread for long, the list of openings keeps only each open slot's first.
  if (pd.opened.size() > 2 * size_t(nslots) + 1024) {
    std::vector<char> seen(size_t(nslots), 0);
    size_t kept = 0;
    for (const int32_t s : pd.opened)
      if (pd.segments[size_t(s)].open && !seen[size_t(s)]) seen[size_t(s)] = 1, pd.opened[kept++] = s;
    pd.opened.resize(kept);
  }
  // The rows were sized on the main thread for a job per listed particle.
  if (!pd.jobs.empty()) run_jobs(st, pd.jobs, st.threads);
}

// A thread of its own for the electrons' currents of one time step at a
// time, so that they overlap the next step's flight. It and a caller waiting
// for it wait as every engine thread does (wait_for).
class Overlap {
 public:
  bool on = false;

  ~Overlap() {
    wait();
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    posted_.fetch_add(1, std::memory_order_acq_rel);
    wake_all(posted_);
    thread_.join();
  }

  // Runs job on the thread once the previous one is done.
  void post(void (*job)()) {
    wait();
    job_ = job;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    posted_.fetch_add(1, std::memory_order_acq_rel);
    wake_all(posted_);
  }

  // Returns once every posted job is done.
  void wait() {
    const uint32_t p = posted_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    wait_for(finished_, [p](uint32_t f) { return f == p; });
  }

 private:
  void loop() {
    uint32_t seen = 0;
    for (;;) {
      seen = wait_for(posted_, [seen](uint32_t p) { return p != seen; });
      if (stop_.load(std::memory_order_acquire)) return;
      job_();
      finished_.store(seen, std::memory_order_release);
      wake_all(finished_);
    }
  }

  std::thread thread_;
  void (*job_)() = nullptr;
  // Counts of jobs posted and finished; they wrap, and are only compared.
  alignas(64) std::atomic<uint32_t> posted_{0};
  alignas(64) std::atomic<uint32_t> finished_{0};
  std::atomic<bool> stop_{false};
};

Overlap& overlap() {
  static Overlap o;
  return o;
}

// The step's sums back into the face records, on the thread that owns them.
void fold_particle_sums() {
  ParticleStep& st = particle_step();
  if (!st.unfolded) return;
  st.unfolded = false;
  auto& pv = definicionsdeldispositiu2.pv;
  if (!pv.allocated() || pv.ubound(2) < st.nvol) return;  // the records went with their run
  const double* face_sum = st.sums.data();
  for (int32_t v = 1; v <= st.nvol; ++v) {
    for (int32_t f = 1; f <= 6; ++f) pv(f, v).corrent = face_sum[size_t(v - 1) * 6 + size_t(f - 1)];
    pv(1, v).corrent_total = face_sum[size_t(6 * st.nvol + v - 1)];
  }
}

// Everything kept for the run's currents goes with its blocks: the step
// being summed (waited for), the open segments, the creations and removals
// not yet booked and the kept fluxes.
void forget_currents() {
  overlap().wait();
  ParticleStep& st = particle_step();
  st.unfolded = false;
  st.events.clear();
  incoming_events().clear();
  pending().drop(0);
  cache() = FluxCache();
}

[[maybe_unused]] const bool kCurrentsForgotten = on_reset_blocks(&forget_currents);

}  // namespace

void calcul_diredesp() {
  // The last step's electron currents go into the records before this step's;
  // the steps still pending stay so.
  overlap().wait();
  fold_particle_sums();
  // This step's creations and removals; the flight may queue the next ones.
  particle_step().events.swap(incoming_events());
  incoming_events().clear();
  Pending& pd = pending();
  const auto& o = omega;
  const auto& pv = definicionsdeldispositiu2.pv;
  const int32_t nvol = pv.allocated() ? std::min<int32_t>(o.omega_nvol, int32_t(pv.ubound(2))) : 0;

  laplace_currents(nvol);
  if (nvol == 0) return;

  const auto& bank = definicionsdeldispositiu2.pb;
  const auto& a = antisimetria;
  FluxCache& fc = cache();
  const int32_t nlist = std::min<int32_t>(a.nactives, a.llista_par.allocated() ? int32_t(a.llista_par.ubound(1)) : 0);
  const int32_t threads = threads_for_work(int64_t(std::max(nlist, 0)) * 6 * nvol, kFaceFluxesPerThread);
  Overlap& ov = overlap();
  // Overlapped, the step's loop leaves the caller's processor to the flight.
  const bool later = ov.on && threads > 1;
  ParticleStep& st = particle_step();
  const int32_t nslots = bank.allocated() ? int32_t(bank.ubound(1)) + 1 : 0;
  // The open segments belong to the geometry they were opened in.
  if (!pd.segments.empty() && !fc.matches(nslots, nvol)) flush_segments(threads);
  st.nvol = nvol;
  st.threads = later ? threads - 1 : threads;
  fc.prepare(nslots, nvol, threads);
  // Segments only beside the flux cache, and within 64 MB.
  const size_t nseg = fc.on() && double(nslots) * sizeof(Segment) <= 64.0 * (1 << 20) ? size_t(nslots) : 0;
  if (pd.segments.size() != nseg) {
    if (!pd.segments.empty()) flush_segments(threads);
    pd.drop(nseg);
  }
  st.mid = (o.x_omega_font + o.x_omega_drenador) / 2;
  st.sides = o.omega_vol_font >= 1 && o.omega_vol_font <= nvol && o.omega_vol_drenador >= 1 &&
             o.omega_vol_drenador <= nvol;
  st.vol_font = o.omega_vol_font, st.vol_drenador = o.omega_vol_drenador;
  st.tp = malles.npassos_dt * contact.dtscho;
  st.dt = contact.dtscho;

  // The list and the particles' positions as they stand now: the threads read
  // this copy, so the flight may go on writing the particle records (and
  // records read by other cores would first have to be fetched back).
  int32_t status = 0;
  try {
    st.slots.resize(size_t(std::max(nlist, 0)));
    st.pos.resize(size_t(std::max(nlist, 0)));
  } catch (const std::bad_alloc&) {
    status = 5014;
  }
  check_alloc(status);
  for (int32_t i = 0; i < nlist; ++i) {
    const int32_t s = a.llista_par(i + 1);
    st.slots[size_t(i)] = s;
    if (!bank.allocated() || s < bank.lbound(1) || s > bank.ubound(1)) {
      st.pos[size_t(i)].valid = false;
      continue;
    }
    const particula& P = bank(s);
    st.pos[size_t(i)] = {{P.x, P.y, P.z}, {P.x_ant, P.y_ant, P.z_ant}, true};
  }
  // Sized here, on the main thread: a failed allocation is reported by the
  // thread that owns the run's state, never by the summing thread.
  if (!size_rows(nvol, size_t(std::max(nlist, 0)) + st.events.size(), threads) || !load_particle_sums(st)) return;
  if (later) {
    ov.post([] {
      if (vigia_corrents_solapats) vigia_corrents_solapats(true);
      particle_currents(particle_step());
      if (vigia_corrents_solapats) vigia_corrents_solapats(false);
    });
  } else {
    particle_currents(st);
    fold_particle_sums();
  }
}

void electro_creat(const double (&origen)[3], const double (&inici)[3]) {
  if (flags_grafiques.flag_corrent != 1) return;
  ContactEvent e{};
  std::copy(origen, origen + 3, e.point[0]), std::copy(inici, inici + 3, e.point[1]);
  e.legs = 1, e.absent = kNoStart;
  incoming_events().push_back(e);
}

void electro_retirat(const double (&ant)[3], const double (&ara)[3], const double* fora) {
  if (flags_grafiques.flag_corrent != 1) return;
  ContactEvent e{};
  std::copy(ant, ant + 3, e.point[0]), std::copy(ara, ara + 3, e.point[1]);
  e.legs = 1, e.absent = 0;
  if (fora) std::copy(fora, fora + 3, e.point[2]), e.legs = 2, e.absent = kNoEnd;
  incoming_events().push_back(e);
}

void descarta_electrons_pendents() { incoming_events().clear(); }

void (*vigia_corrents_solapats)(bool inici) = nullptr;

void (*vigia_corrents_pendents)(bool inici) = nullptr;

void acaba_corrents() {
  overlap().wait();
  fold_particle_sums();
  if (vigia_corrents_pendents) vigia_corrents_pendents(true);
  flush_segments(worker_threads());
  if (vigia_corrents_pendents) vigia_corrents_pendents(false);
}

SolapamentCorrents::SolapamentCorrents() { overlap().on = true; }

SolapamentCorrents::~SolapamentCorrents() {
  acaba_corrents();
  overlap().on = false;
}

}  // namespace kestran

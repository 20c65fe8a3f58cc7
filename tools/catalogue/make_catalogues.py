#!/usr/bin/env python3
"""Writes the design program's catalogue files under data/.

The catalogues are data, but their record order is a contract: the design
check reads the flattened lists by position. Every list is described here in
position order and checked against the positions the check reads before
anything is written. Run from anywhere:

    python3 tools/catalogue/make_catalogues.py

The slots' help lists mechanism codes: they are read from the mechanism rows
(engine/common/mechanism_codes.hpp), so a new row changes the catalogue.
With --check nothing is written: the files that differ from what would be
written are listed and the exit status is 1 (the tests run it so).

Only the Python standard library is used (the icons are written as raw PNG
and GIF bytes).
"""

import math
import os
import re
import struct
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DATA = os.path.join(ROOT, "data")

BOOL, INT, REAL, SCI, CHOICE = 0, 1, 2, 3, 4

# ---------------------------------------------------------------------------
# Derived physical values. The contacts' Fermi levels follow from their doping
# and the conduction band's effective density of states at the default
# temperature; the injection grid is sized for the shipped n+ GaAs contact.

TEMPERATURE = 300.0  # K, the default lattice temperature
Q_E = 1.602176634e-19  # C
K_B = 1.380649e-23  # J/K
HBAR = 1.054571817e-34  # J s
M0 = 9.1093837015e-31  # kg

KMAX_DEFAULT = 1.5e9  # 1/m: +-7.5e8 across reaches 10 kT above the n+ GaAs Fermi level
KSTEPS_DEFAULT = 300  # a 5e6 1/m step, 1/40 of the GaAs thermal wave vector
NPLUS_CHARGE = 1.6e5  # C/m^3: q times 1e24 donors per m^3


def fermi_dirac_half(eta):
    """F_1/2(eta) = 2/sqrt(pi) * integral of sqrt(u) / (1 + exp(u - eta)) du over u >= 0,
    by Simpson's rule in t = sqrt(u) (a smooth integrand, 2 t^2 / (1 + exp(t^2 - eta)))."""
    n = 4000
    top = (max(eta, 0.0) + 40.0) ** 0.5
    h = top / n
    total = 0.0
    for i in range(n + 1):
        t = i * h
        w = 1 if i in (0, n) else (4 if i % 2 else 2)
        x = t * t - eta
        total += w * 2.0 * t * t / (1.0 + math.exp(x)) if x < 700 else 0.0
    return total * h / 3.0 * 2.0 / math.pi ** 0.5


def fermi_level(donors, valleys):
    """Fermi level (eV above the conduction band edge) of a fully ionised n-type
    contact: donors = sum over valleys of Nc(m_dos) F_1/2(E_F / kT), found by bisection.
    valleys: list of (mx, my, mz) in free-electron masses."""
    kt = K_B * TEMPERATURE
    nc = sum(2.0 * ((mx * my * mz) ** (1.0 / 3.0) * M0 * kt / (2.0 * math.pi * HBAR ** 2)) ** 1.5 for mx, my, mz in valleys)
    lo, hi = -40.0, 80.0
    for _ in range(100):
        mid = 0.5 * (lo + hi)
        if nc * fermi_dirac_half(mid) > donors:
            hi = mid
        else:
            lo = mid
    return round(0.5 * (lo + hi) * kt / Q_E, 4)

# ---------------------------------------------------------------------------
# Model: a category holds entries; an entry is a property or a choice.


class Prop:
    def __init__(self, name, type_, value, help_):
        assert " " not in name and name, name
        assert type_ in (BOOL, INT, REAL, SCI)
        self.name, self.type, self.value, self.help = name, type_, value, help_


class Cond:
    def __init__(self, name, active, subs=()):
        assert " " not in name and name, name
        self.name, self.active, self.subs = name, active, list(subs)


class Choice:
    def __init__(self, name, help_, conds):
        assert sum(1 for c in conds if c.active) == 1, name
        self.name, self.help, self.conds = name, help_, list(conds)


def reserved(pos):
    return Prop("reserved_%d" % pos, REAL, 0, "Not used by this version; keeps the later settings in their places")


def flatten(categories):
    """Records in the order the design check receives them: (name, type, value)."""
    out = []
    for _, entries in categories:
        for e in entries:
            if isinstance(e, Choice):
                out.append((e.name, CHOICE, len(e.conds)))
                for c in e.conds:
                    out.append((c.name, len(c.subs), 1 if c.active else 0))
                    for s in c.subs:
                        out.append((s.name, s.type, s.value))
            else:
                out.append((e.name, e.type, e.value))
    return out


def fmt(type_, value):
    if type_ in (BOOL, INT, CHOICE):
        return str(int(value))
    return num(value)


def write_block(lines, categories):
    lines.append(str(len(categories)))
    for name, entries in categories:
        lines.append("%d %s" % (len(entries), name))
        for e in entries:
            if isinstance(e, Choice):
                lines.append("%s 4 %d %s" % (e.name, len(e.conds), e.help))
                for c in e.conds:
                    lines.append("%s %d %d" % (c.name, len(c.subs), 1 if c.active else 0))
                    for s in c.subs:
                        lines.append("%s %d %s %s" % (s.name, s.type, fmt(s.type, s.value), s.help))
            else:
                lines.append("%s %d %s %s" % (e.name, e.type, fmt(e.type, e.value), e.help))


def expect(flat, table):
    """Checks that each (position, name) of the table lands where the check reads it."""
    for pos, name in table:
        got = flat[pos - 1][0]
        if got != name:
            sys.exit("position %d holds %s, expected %s" % (pos, got, name))


# ---------------------------------------------------------------------------
# The ranges the design check refuses outside of. A help line that gives a
# range takes it from the check: from a row of kMaterialRanges or
# kVolumeRanges (engine/check/material_ranges.hpp), or from a bound the check
# names (`constexpr ... kMaxRamoDivisions = 1000;`), so the help cannot drift
# from what the check refuses. Every range row must be given by some help line.

RANGE_HEADER = os.path.join(ROOT, "engine", "check", "material_ranges.hpp")
CHECK_DIR = os.path.join(ROOT, "engine", "check")


def number_text(literal):
    """A C++ literal as the help writes it: 100.0 -> 100, 1e-3 -> 1e-3, 100000000 -> 1e8."""
    t = literal.strip().rstrip("fFlLuU")
    if re.fullmatch(r"-?\d+", t):
        n = int(t)
        e = len(str(abs(n))) - 1
        return ("-" if n < 0 else "") + "1e%d" % e if abs(n) >= 1000000 and abs(n) == 10 ** e else str(n)
    t = t.lower()
    mant, _, exp = t.partition("e")
    if "." in mant:
        mant = mant.rstrip("0").rstrip(".")
    return mant + ("e" + exp.lstrip("+") if exp else "")


def scope_key(scope):
    """kMaterialScope -> 'material'; slot_reading(slot_reads::hw, slot_reads::einf) -> 'hw+einf';
    every_slot(slot_reads::alpha) -> 'every alpha'; VolumeScope::line_drain -> 'line_drain'."""
    bits = re.findall(r"slot_reads::(\w+)", scope)
    if scope.startswith("every_slot"):
        return "every " + "+".join(bits)
    if bits:
        return "+".join(bits)
    m = re.match(r"k(\w+)Scope$", scope)
    if m:
        return re.sub(r"(?<!^)([A-Z])", r"_\1", m.group(1)).lower()
    return scope.split("::")[-1]


def range_rows():
    """(table, name, scope key) -> [lo, hi] as the help writes them, in row order."""
    with open(RANGE_HEADER) as f:
        text = re.sub(r"//[^\n]*", "", f.read())
    rows = {}
    for table in ("kMaterialRanges", "kVolumeRanges"):
        body = text[text.index(table + "[] = {"):]
        body = body[:body.index("\n};")]
        n = 0
        for m in re.finditer(r'\{"[^"]*",\s*"([^"]*)",\s*((?:[^,()]|\([^()]*\))+),\s*(-?\d+),\s*'
                             r'([-+.\deE]+),\s*([-+.\deE]+),\s*"([^"]*)"', body):
            key = (table, m.group(1), scope_key(m.group(2).strip()))
            if key in rows:
                sys.exit("two range rows of %s for %s (%s)" % key)
            # The refusal says the range in words ("1E-3 AND 100"): the same
            # numbers the row checks, or the message misleads the one refused.
            said = re.fullmatch(r"(\S+) AND (\S+)(?: .*)?", m.group(6))
            try:
                agree = said and float(said.group(1)) == float(m.group(4).rstrip("fFlLuU")) and \
                    float(said.group(2)) == float(m.group(5).rstrip("fFlLuU"))
            except ValueError:
                agree = False
            if not agree:
                sys.exit("the range row of %s for %s (%s) checks %s to %s, and its message says \"%s\"" % (
                    key + (m.group(4), m.group(5), m.group(6))))
            rows[key] = [number_text(m.group(4)), number_text(m.group(5))]
            n += 1
        if n != body.count('{"'):
            sys.exit("%d rows of %s, %d read: a row this generator cannot read" % (body.count('{"'), table, n))
    return rows


RANGE_ROWS = range_rows()
RANGES_GIVEN = set()


def rng(name, scope, table="kMaterialRanges"):
    """'lo to hi' of the check's row for a setting (its name as the row writes it, '#'
    for the valley or slot number) and scope."""
    key = (table, name, scope)
    if key not in RANGE_ROWS:
        sys.exit("no range row of %s for %s (%s)" % key)
    RANGES_GIVEN.add(key)
    return "%s to %s" % tuple(RANGE_ROWS[key])


def vrng(name, scope):
    return rng(name, scope, "kVolumeRanges")


def bound(name):
    """A bound the check names, `constexpr <type> kName = <literal>;`, as the help writes it."""
    found = []
    for f in sorted(os.listdir(CHECK_DIR)):
        if f.endswith((".cpp", ".hpp")):
            with open(os.path.join(CHECK_DIR, f)) as h:
                found += re.findall(r"\bconstexpr\s+[\w:]+\s+" + name + r"\s*=\s*([-+.\w]+)\s*;", h.read())
    if len(found) != 1:
        sys.exit("the check names %s %d times, not once" % (name, len(found)))
    return number_text(found[0])


def every_range_given():
    missing = sorted(set(RANGE_ROWS) - RANGES_GIVEN)
    if missing:
        sys.exit("range rows no help line gives: " + "; ".join("%s %s (%s)" % k for k in missing))


def general_bounds():
    """The general settings the check holds to a named bound, and each one's "lo to hi",
    from the table the check and the design program read (general_bounds.hpp)."""
    with open(os.path.join(CHECK_DIR, "general_bounds.hpp")) as h:
        text = h.read()
    table = re.search(r"kGeneralRanges\[\]\s*=\s*\{(.*?)\n\};", text, re.S)
    if not table:
        sys.exit("general_bounds.hpp holds no kGeneralRanges table")
    rows = re.findall(r'\{"([\w#]+)",\s*([-+.\w]+),\s*([-+.\w]+),\s*(?:true|false)(?:,\s*(true|false))?(?:,\s*(true|false))?\}',
                      table.group(1))
    if not rows or len(rows) != table.group(1).count('{"'):
        sys.exit("kGeneralRanges holds a row this generator cannot read, or none")

    def text_of(v):
        return bound(v) if re.fullmatch(r"k\w+", v) else number_text(v)

    # A bound the check refuses itself is said "above 0 to 2000" or "above 0 to
    # below 1", as the editors say it.
    return {name: lambda lo=lo, hi=hi, above=(lo_x == "true"), below=(hi_x == "true"):
            ["%s%s to %s%s" % ("above " if above else "", text_of(lo), "below " if below else "", text_of(hi))]
            for name, lo, hi, lo_x, hi_x in rows}


# The general settings whose help gives a range the check names a bound for.
GENERAL_BOUNDS = general_bounds()
NUMBER = r"-?\d+(?:\.\d+)?(?:e-?\d+)?"
NUMERIC_RANGE = re.compile(r"(?<![\w.])((?:above )?%s) to ((?:below )?%s)(?![\w.])" % (NUMBER, NUMBER))


def help_ranges_are_the_checks(lists):
    """Every numeric range ("lo to hi") the help of a ranged setting gives is one of
    the check's, and it gives every one: a range typed into a help line in place
    of the row or bound it was taken from is refused."""
    expected = {}
    for (_, name, _), (lo, hi) in RANGE_ROWS.items():
        expected.setdefault(name.lower(), set()).add("%s to %s" % (lo, hi))
    for name, ranges in GENERAL_BOUNDS.items():
        expected.setdefault(name, set()).update(ranges())
    seen = set()
    for categories in lists:
        props = []
        for _, entries in categories:
            for e in entries:
                props += [sub for c in e.conds for sub in c.subs] if isinstance(e, Choice) else [e]
        for prop in props:
            # A row's '#' stands for a valley, slot or entry number: "inj#_rand#".
            keys = [re.sub(r"^([a-z]+)\d+_", r"\1#_", prop.name), re.sub(r"(?<=[a-z])\d+", "#", prop.name)]
            key = next((k for k in keys if k in expected), None)
            if key is None:
                continue
            seen.add(key)
            text = re.sub(r"\bcodes? \d+(?:(?: to |, )\d+)*", "", prop.help)  # lists of mechanism codes
            given = {"%s to %s" % m for m in NUMERIC_RANGE.findall(text)}
            if given != expected[key]:
                sys.exit("the help of %s gives %s; the check's range: %s" % (
                    prop.name, ", ".join(sorted(given)) or "no range", ", ".join(sorted(expected[key]))))
    for key in sorted(set(expected) - seen):
        sys.exit("no setting %s for the check's range %s" % (key, ", ".join(sorted(expected[key]))))


# ---------------------------------------------------------------------------
# General properties: positions 1 to 275.


def injection_entry(n):
    p = "inj%d_" % n
    return [
        Prop(p + "active", BOOL, 0, "On: one electron is injected at the time below. Every entry is checked, also when off"),
        Prop(p + "kx", REAL, 1e8, "Wave vector of the injected electron along x (1/m)"),
        Prop(p + "ky", REAL, 0, "Wave vector along y (1/m)"),
        Prop(p + "kz", REAL, 0, "Wave vector along z (1/m)"),
    ] + [
        Prop(p + "rand%d" % k, REAL, 0.5,
             "Value that replaces random draw %d when the electron is placed (above 0 to below 1)" % k)
        for k in range(1, 6)
    ] + [
        Prop(p + "time", SCI, 1e-15, "Injection time (s); at least one time step"),
        Prop(p + "volume", INT, 1, "Number of the injecting contact volume (1 to the number of volumes)"),
        Prop(p + "valley", INT, 1, "Valley of the injected electron (1 to 8 when on)"),
        Prop(p + "spin", INT, 1, "Spin label: 1 gives +1, any other value -1"),
        Prop(p + "monitor", BOOL, 0, "On: the injected electron becomes the monitored particle"),
        Prop(p + "scatter_time", SCI, 2e-15, "Time of the forced scattering event (s); later than the injection time"),
        Prop(p + "mechanism", INT, 0,
             "Code of the forced scattering mechanism; it must be the code of some material slot (0 matches an unused slot)"),
        reserved(67 + 17 * (n - 1) + 16),
    ]


def output_pair(switch, interval, what, on=0):
    return [
        Prop(switch, BOOL, on, "On: writes the %s result file" % what),
        Prop(interval, SCI, 1e-14, "Time between two %s records (s); at least one Poisson step when on" % what),
    ]


def general_categories():
    cats = [
        ("Run control", [
            Prop("final_time", SCI, 1e-12, "Simulated time of one repetition (s); at least one Poisson step"),
            Prop("temperature", REAL, TEMPERATURE, "Lattice temperature (K), above 0 to %s" % bound("kMaxTemperature")),
            Prop("reseed", BOOL, 0, "On: the random generator is seeded again from the clock at the start of every repetition; off: every run draws the same stream"),
            Prop("repetitions", INT, 0, "Repetitions 0 to this number are simulated (0 to %s)" % bound("kMaxRepetitions")),
            Prop("particle_slots", INT, 1000, "Particle slots (1 to %s);" % bound("kMaxParticleSlots") + " the device holds at most one electron fewer at once; each slot reserves about 750 bytes and uses about 350 (more with per-electron potentials): 1e7 take 3.5 GB and many seconds before the first step"),
            Prop("lifetime", SCI, 1e-12, "Longest time a quantum electron injected at a contact may live (s); at least one time step (classical electrons live the whole run)"),
            reserved(7), reserved(8),
        ]),
        ("Particle kinds", [
            Prop("classical", BOOL, 1, "On: electrons move as classical particles (ensemble Monte Carlo; FLAG_PARTICLES in the check's messages)"),
            reserved(10),
            Prop("quantum", INT, 0,
                 "Quantum electrons: 0 none, 1 Schroedinger wave packets (parabolic band), 2 Dirac wave packets (linear band, no scattering)"),
            Prop("table_points", INT, 1000, "Points of the injection position tables (%s to %s)" % (bound("kMinTablePoints"), bound("kMaxTablePoints"))),
        ]),
        ("Wave packets and quantum grid", [
            Prop("lead_left", SCI, 2e-8, "Flat lead added before the device on the quantum grid (m); at least 3.5 packet widths"),
            Prop("lead_right", SCI, 2e-8, "Flat lead added after the device on the quantum grid (m); at least 3.5 packet widths"),
            Prop("width_x", SCI, 5e-9, "Width of the injected wave packets along x (m; DISPERSIO_X in the check's messages)"),
            Prop("width_y", SCI, 1e-8, "Width of the wave packets along y (m; DISPERSIO_Y in the check's messages)"),
            Prop("width_z", SCI, 1e-8, "Width of the wave packets along z (m; DISPERSIO_Z in the check's messages); the Dirac grid must be at least 6 widths high"),
            Prop("time_step", SCI, 1e-15,
                 "Time step of particle and wave evolution (s); with classical particles alone the Poisson step is used instead"),
            Prop("dx_quantum", SCI, 1e-10, "Quantum grid step along x (m); every cell length along x must be a whole multiple of it; the quantum grid may have at most %s nodes" % bound("kMaxGridNodes")),
            Prop("dy_quantum", SCI, 1e-10, "Quantum grid step along y (m)"),
            Prop("dz_quantum", SCI, 1e-10, "Quantum grid step along z (m), Dirac grid; cell heights must be whole multiples of it; the quantum grid may have at most %s nodes" % bound("kMaxGridNodes")),
            Prop("confined_x", BOOL, 0, "On: electrons confined along x; off: free along x"),
            Prop("confined_y", BOOL, 0, "On: electrons confined along y; off: free along y (the Dirac scheme needs it on; CONFY in the check's messages)"),
            Prop("confined_z", BOOL, 0, "On: electrons confined along z; off: free along z (the Dirac scheme needs it off; CONFZ in the check's messages)"),
            Prop("exchange", BOOL, 0, "On: one antisymmetrised many-electron wave (exchange); off: independent wave packets"),
            reserved(26), reserved(27), reserved(28), reserved(29),
        ]),
        ("Superposition and energy grids", [
            Prop("superposition", BOOL, 0, "On: wave packets evolve as a superposition of k components (Schroedinger only)"),
            Prop("nk_sup_below", INT, 50, "k components of the superposition below the central one; with Schroedinger packets 1 to %s, 0 passes in other runs" % bound("kMaxComponentsSuperposicio")),
            Prop("nk_sup_above", INT, 50, "k components of the superposition above the central one; with Schroedinger packets 1 to %s, 0 passes in other runs" % bound("kMaxComponentsSuperposicio")),
            Prop("energy_origin", REAL, 0, "Origin of the scattering-rate energy grid (eV); point i lies at origin + i steps"),
            Prop("emax_superposition", REAL, 0.5, "Energy that sets the k step of the superposition (eV); with Schroedinger packets %s to %s" % (bound("kMinSuperpositionEnergy"), bound("kMaxSuperpositionEnergy")) + ", and at most the top of the quantum grid's band, 2 hbar^2 / (m dx_quantum^2); 0 passes in other runs"),
            Prop("energy_points", INT, 1000, "Energy points of the scattering-rate tables (1 to %s with scattering on);" % bound("kMaxEnergyPoints") + " the last point, energy_origin + points * step, must reach scatt_emax; every material of the design holds 88 bytes a point and writes 155 to its rate file (1e5: 8.8 MB and 15.5 MB each)"),
            reserved(36),
        ]),
        ("Quantum boundaries", [
            Choice("grid_ends", "How the quantum grid ends at both sides", [
                Cond("absorbing", False, [
                    Prop("absorb_exponent", REAL, 2, "Exponent p of the absorbing mask profile 1 - ((w - i) / w)^p; 0 or more (below 0 the mask amplifies)"),
                    Prop("absorb_width", SCI, 1e-8, "Width of the absorbing layer at each end (m)"),
                ]),
                Cond("open", True),
            ]),
            Prop("local_window", BOOL, 0, "On: the Schroedinger step is restricted to a window around each packet"),
            reserved(43),
            Prop("scheme_variant", INT, 0, "Variant of the 1-D Schroedinger step (0 standard)"),
            reserved(45),
            Prop("analytic", BOOL, 0, "On: analytic (closed-form) wave packets"),
        ]),
        ("Poisson solver", [
            Prop("poisson_step", SCI, 1e-15, "Time between two solutions of the Poisson equation (s); a whole number of time steps"),
            Prop("coulomb_rmin", SCI, 1e-9, "Not used by this version: stored, but no term reads it (the electrons meet through the Poisson potential only), so it changes nothing (m)"),
            Prop("poisson_each_step", BOOL, 1, "On: the potential is solved again at every particle step; off: it keeps the electrons' charge of the first time step and follows only the contacts' changes"),
            Prop("own_potential", BOOL, 0, "On: each electron sees its own potential (one solution per electron)"),
        ]),
        ("Scattering tables", [
            Prop("scatt_emin", REAL, 0, "Lower energy of the scattering tables (eV)"),
            Prop("scatt_emax", REAL, 1.0, "Upper energy of the scattering tables (eV), at most %s" % bound("kMaxTableEnergy")),
            Prop("scatt_divisions", INT, 1000, "Divisions of the scattering energy range (at least 1 with scattering on): the table step is (upper - lower) / divisions and must not exceed kT/2 (12.9 meV at 300 K)"),
        ]),
        ("Contacts and injection", [
            Prop("continuous_injection", BOOL, 1, "On: the contacts inject electrons at every Poisson step"),
            Prop("occupation_weight", BOOL, 1,
                 "On: a contact accepts each candidate electron with the Fermi-Dirac occupation of its energy, so it injects "
                 "its thermal flux; off accepts every state of the k grid, a flux hundreds of times too large and far too hot"),
            Prop("blocking_weight", BOOL, 0, "On: injection weighted by the vacancy of the other level (Pauli blocking)"),
            Prop("kz_filter", BOOL, 0, "On: injected electrons are accepted against their z wave vector"),
            Prop("dirac_own_velocity", BOOL, 0, "On: a new Dirac particle does not take its velocity from the wave"),
            Prop("extra_doping", BOOL, 0, "On: extra doping of linear-dispersion contacts in the run set-up"),
            Prop("kmax", SCI, KMAX_DEFAULT,
                 "Largest wave vector of the injection grid (1/m; MAXWEVEVECTOR in the check's messages). Along x the classes reach five kT above the contact's "
                 "Fermi level, or above the band edge when the level lies below it, and must fit below kmax; across, wave vectors are drawn within +-kmax/2, which must reach several kT "
                 "above the Fermi level (above the band edge for a non-degenerate contact) for the heaviest transverse mass: "
                 "1.5e9 suits the n+ GaAs contact, Si contacts need 3e9; the check refuses a kmax beyond 10 eV in a contact's band"),
            reserved(61),
            Choice("k_grid", "Injection k grid; contacts of parabolic materials need the explicit grid", [
                Cond("explicit", True, [
                    Prop("k_steps", INT, KSTEPS_DEFAULT,
                         "Number of k steps from 0 to kmax (%s to %s: fewer" % (bound("kMinExplicitKSteps"), bound("kMaxExplicitKSteps")) + " inject too little of the thermal flux); keep the step kmax/k_steps far below the thermal wave "
                         "vector sqrt(2 m kT)/hbar, 2e8 1/m in GaAs at 300 K, so that the classes sample the Fermi-Dirac tail"),
                ]),
                Cond("from_widths", False),
            ]),
            reserved(66),
        ]),
    ]
    for n in range(1, 9):
        cats.append(("Scheduled injection %d" % n, injection_entry(n)))
    cats += [
        ("Current box and Ramo grid", [
            reserved(203),
            Prop("currents", BOOL, 0, "On: face currents of the volumes in the current box and their result files"),
            Prop("current_interval", SCI, 1e-14, "Time between two current records (s); at least one Poisson step when on"),
            Prop("box_ix1", INT, 0, "First node index of the current box along x"),
            Prop("box_ix2", INT, 2, "Last node index along x (at least first + 2)"),
            Prop("box_iy1", INT, 0, "First node index along y"),
            Prop("box_iy2", INT, 2, "Last node index along y (at least first + 2)"),
            Prop("box_iz1", INT, 0, "First node index along z"),
            Prop("box_iz2", INT, 2, "Last node index along z (at least first + 2)"),
            Prop("ramo_nx", INT, 10, "Divisions of the Ramo grid along x (1 to %s; at most %s Ramo nodes in all)" % (bound("kMaxRamoDivisions"), bound("kMaxRamoNodes"))),
            Prop("ramo_ny", INT, 10, "Divisions of the Ramo grid along y (1 to %s; at most %s Ramo nodes in all)" % (bound("kMaxRamoDivisions"), bound("kMaxRamoNodes"))),
            Prop("ramo_nz", INT, 10, "Divisions of the Ramo grid along z (1 to %s; at most %s Ramo nodes in all)" % (bound("kMaxRamoDivisions"), bound("kMaxRamoNodes"))),
            Prop("ramo_terms", INT, 10, "Terms of the Ramo series (1 to %s)" % bound("kMaxRamoTerms")),
            Prop("ramo_shift", REAL, 0.5, "Inward shift of the first and last Ramo node (grid steps, from 0 up to below half the smallest number of divisions)"),
            reserved(217),
        ]),
        ("Result files", output_pair("c1overl_file", "c1overl_interval", "current-1/L", on=1) + [reserved(220)]
         + output_pair("optpower_file", "optpower_interval", "optical-power") + [reserved(223)]
         + output_pair("particles_file", "particles_interval", "particles", on=1) + [reserved(226)]
         + output_pair("neutrality_file", "neutrality_interval", "neutrality") + [reserved(229)]
         + output_pair("reservoir_file", "reservoir_interval", "reservoir") + [reserved(232)]
         + output_pair("trajectory_file", "trajectory_interval", "trajectory") + [reserved(235)] + [
            Prop("frames", BOOL, 0, "On: snapshot frames of the waves and the potential"),
            Prop("frames_start", SCI, 0, "Start time of the frame window (s)"),
            Prop("frames_end", SCI, 1e-12, "End time of the frame window (s); not after the final time"),
            Prop("frames_count", INT, 10, "Number of frames in the window (%s to %s; in a bias sweep a step may take at most 10000, the window's time steps over the frame interval)" % (1, bound("kMaxFrames"))),
            reserved(240),
            Prop("monitor", BOOL, 1, "On: monitor lines on the standard output and in the progress file"),
            Prop("monitor_interval", SCI, 1e-13, "Time between monitor blocks (s); at least one Poisson step, also when off"),
            reserved(243), reserved(244),
        ]),
        ("Averages and distributions", [
            Prop("average_map", BOOL, 0, "On: averaged potential and charge maps at the end of each sweep step"),
            Prop("average_from", SCI, 0, "Time from which the time averages are taken (s)"),
            reserved(247),
            Prop("mean_transmission", BOOL, 0, "On: averaged transmission at the end (quantum electrons only; FLAG_MIG_TRANSMISSIO in the check's messages)"),
            Prop("trans_average_from", SCI, 0, "Start time of the potential averaging for the averaged transmission (s)"),
            reserved(250),
            Prop("k_distribution", BOOL, 0, "On: k-distribution result file at the end"),
            Prop("nk_dist_below", INT, 50, "k bins below zero (0 to %s)" % bound("kMaxKBins")),
            Prop("nk_dist_above", INT, 50, "k bins above zero (1 to %s; 0 passes while k_distribution is off)" % bound("kMaxKBins")),
            Prop("dist_emax", REAL, 0.5, "Energy that sets the k-bin width (eV), above 0 to %s; 0 passes while k_distribution is off" % bound("kMaxDistributionEnergy")),
            Prop("dist_from", SCI, 0, "Start time of the k-distribution accumulation (s)"),
            reserved(256),
            Prop("injection_statistics", BOOL, 0, "On: injection statistics files at the end"),
            Prop("electrode_slots", INT, 100, "Slots of the electrode initial-condition arrays (1 to %s; 0 passes while injection_statistics is off)" % bound("kMaxElectrodeSlots")),
            reserved(259),
            Prop("power", BOOL, 0, "On: the dissipated power is accumulated"),
            reserved(261),
        ]),
        ("Transmission study", [
            Prop("transmission_sweep", BOOL, 0, "On: transmission sweep after the run"),
            Prop("angle_start", REAL, 0, "First incidence angle of the Dirac sweep (rad)"),
            Prop("angle_end", REAL, 0, "Angle that ends the Dirac sweep (rad), not reached: point j of n takes angle_start + (angle_end - angle_start) (j - 1) / n, so the last lies one step short of it"),
            Prop("sweep_points", INT, 10, "Energies or angles of the sweep (0 to %s when the sweep is on)" % bound("kMaxSweepPoints")),
            Prop("sweep_energy", REAL, 0.1, "Energy of the sweep electrons (eV)"),
            Prop("sweep_valley", INT, 1, "Valley given to the sweep electrons"),
            Prop("sweep_variant", INT, 1, "Option of the sweep; for Dirac trajectories their spin label (+1 or -1)"),
            Prop("sweep_start", REAL, 0.1, "Relative start position of the sweep electrons (0 to 1)"),
            Prop("sweep_time", SCI, 1e-13, "Duration of one sweep run (s), cut to whole time steps; a quotient a rounding "
                 "short of a whole number loses a step (1.5e-13 s with 5e-16 s steps: 299 steps)"),
            Prop("sweep_outputs", INT, 10, "Outputs per sweep run (at least 1 when the sweep is on): one every "
                 "steps / outputs steps, cut to a whole number (299 steps, 15 outputs: every 19 steps, the last at step 285)"),
            Prop("study_volume", INT, 1, "Injecting volume of the transmission study (1 to the number of volumes, checked also when off): "
                 "the source, as its packets move toward +x"),
            Prop("output_every_x", INT, 1, "Output points along the quantum x axis in the Dirac wave files (WWAVE, WQUANPOT): "
                 "at most this many, every (nxq / this + 1)-th node; 1 writes one node"),
            Prop("output_every_y", INT, 1, "Output points along the second quantum axis in the Dirac wave files (WWAVE, WQUANPOT): "
                 "at most this many, every (nyq / this + 1)-th node; 1 writes one node"),
            Prop("study_trajectories", INT, 100, "Trajectories of the 2-D transmission study (0 to %s; TRANS_2D in the check's messages)" % bound("kMaxStudyTrajectories")),
        ]),
    ]
    return cats


GENERAL_POSITIONS = [
    (1, "final_time"), (2, "temperature"), (4, "repetitions"), (5, "particle_slots"), (6, "lifetime"),
    (9, "classical"), (11, "quantum"), (12, "table_points"), (13, "lead_left"), (14, "lead_right"),
    (15, "width_x"), (17, "width_z"), (18, "time_step"), (19, "dx_quantum"), (21, "dz_quantum"),
    (22, "confined_x"), (24, "confined_z"), (25, "exchange"), (30, "superposition"), (33, "energy_origin"),
    (35, "energy_points"), (38, "absorbing"), (39, "absorb_exponent"), (40, "absorb_width"), (42, "local_window"),
    (44, "scheme_variant"), (46, "analytic"), (47, "poisson_step"), (48, "coulomb_rmin"), (50, "own_potential"),
    (51, "scatt_emin"), (53, "scatt_divisions"), (54, "continuous_injection"), (59, "extra_doping"),
    (60, "kmax"), (63, "explicit"), (64, "k_steps"),
] + [(67 + 17 * (n - 1) + off, "inj%d_%s" % (n, name)) for n in range(1, 9) for off, name in
     ((0, "active"), (1, "kx"), (4, "rand1"), (8, "rand5"), (9, "time"), (10, "volume"), (11, "valley"),
      (12, "spin"), (13, "monitor"), (14, "scatter_time"), (15, "mechanism"))] + [
    (204, "currents"), (205, "current_interval"), (206, "box_ix1"), (211, "box_iz2"), (212, "ramo_nx"),
    (216, "ramo_shift"), (218, "c1overl_file"), (219, "c1overl_interval"), (221, "optpower_file"),
    (224, "particles_file"), (227, "neutrality_file"), (230, "reservoir_file"), (233, "trajectory_file"),
    (234, "trajectory_interval"), (236, "frames"), (239, "frames_count"), (241, "monitor"), (242, "monitor_interval"),
    (245, "average_map"), (246, "average_from"), (248, "mean_transmission"), (251, "k_distribution"),
    (255, "dist_from"), (257, "injection_statistics"), (258, "electrode_slots"), (260, "power"),
    (262, "transmission_sweep"), (263, "angle_start"), (265, "sweep_points"), (270, "sweep_time"),
    (271, "sweep_outputs"), (272, "study_volume"), (273, "output_every_x"), (275, "study_trajectories"),
]

# ---------------------------------------------------------------------------
# Default volume properties: positions 1 to 65.


def volume_categories():
    return [
        ("Volume kind", [
            Prop("scattering", BOOL, 0, "On: electrons scatter inside this volume with the mechanisms of its material"),
            Prop("electrons", BOOL, 1, "On: the volume holds free electrons (semiconductor) or, as a contact, injects them (FLAGELECTRONS in the check's messages)"),
            reserved(3), reserved(4),
            Prop("internal_noboundary", BOOL, 1, "On: the volume lies inside the device, touching no face of the outer box; "
                 "off: it touches the outer box and needs a boundary: a bias (circuit, dc_ramp or ac_sweep), "
                 "neutrality, waveform_file or zero_field"),
        ]),
        ("Bias", [
            Choice("bias", "Boundary condition of a contact volume; volumes that are not contacts take no_bias. "
                   "A bias fixes the band edge at the contact's nodes: a source and drain whose materials' fermi differ "
                   "carry a current at equal biases, none with the higher fermi's contact biased higher by the difference", [
                Cond("circuit", False, [
                    Prop("circuit_model", INT, 1, "External circuit model: 1, 2, 3, 4 (series capacitor) or 50 (transmission line)"),
                    Prop("line_segments", INT, 1, "Segments of the transmission line (model 50), %s" % vrng("LINE_SEGMENTS", "line")),
                    Prop("circuit_i10", INT, 0, "Further integer setting of the circuit"),
                    Prop("circuit_i11", INT, 0, "Further integer setting of the circuit"),
                    Prop("circuit_i12", INT, 0, "Further integer setting of the circuit"),
                    Prop("circuit_r", REAL, 50, "Series resistance R (ohm), %s; for a transmission line (model 50) on the drain, the load resistance at the line's far end, %s" % (vrng("CIRCUIT_R", "circuit"), vrng("CIRCUIT_R", "line_drain"))),
                    Prop("circuit_v0", REAL, 0, "Source voltage V0 (V); for a transmission line (model 50) on the source, the load resistance R at the line's far end (ohm), %s" % vrng("CIRCUIT_V0", "line_other")),
                    Prop("circuit_va", REAL, 0, "Amplitude of the sine source (V)"),
                    Prop("circuit_phase", REAL, 0, "Phase of the sine source (rad)"),
                    Prop("circuit_f", REAL, 0, "Frequency of the sine source (Hz); the capacitance (F) for model 4, %s; for a transmission line (model 50) on the drain, the inductance L of each segment (H), %s" % (vrng("CIRCUIT_F", "capacitor"), vrng("CIRCUIT_F", "line_drain"))),
                    Prop("circuit_p18", REAL, 0, "Further circuit parameter; for a transmission line (model 50) on the drain, the capacitance C of each line node to ground (F), %s" % vrng("CIRCUIT_P18", "line_drain")),
                    Prop("circuit_p19", REAL, 0, "Further circuit parameter; for a transmission line (model 50) on the source, the inductance L of each segment (H), %s" % vrng("CIRCUIT_P19", "line_other")),
                    Prop("circuit_p20", REAL, 0, "Further circuit parameter; for a transmission line (model 50) on the source, the capacitance C of each line node to ground (F), %s" % vrng("CIRCUIT_P20", "line_other")),
                    reserved(21),
                ]),
                Cond("dc_ramp", False, [
                    Prop("dc_v0", REAL, 0, "Bias at sweep point 0 when N1 > 0 (V)"),
                    Prop("dc_v1", REAL, 0, "Bias reached after N1 sweep points; the constant bias when N1 = N2 = 0 (V)"),
                    Prop("dc_v2", REAL, 0, "Bias reached after N1 + N2 sweep points (V)"),
                    Prop("dc_n1", INT, 0, "Sweep points from V0 to V1"),
                    Prop("dc_n2", INT, 0, "Sweep points from V1 to V2 (N1 + N2 at most 999)"),
                    Prop("dc_restart", BOOL, 0, "On: the run set-up is repeated at every sweep point after the first"),
                    Prop("dc_first_point", INT, 0, "First sweep point"),
                    reserved(30),
                ]),
                Cond("ac_sweep", False, [
                    Prop("ac_offset_first", REAL, 0, "Offset at the first sweep point (V)"),
                    Prop("ac_offset_last", REAL, 0, "Offset at the last sweep point (V)"),
                    Prop("ac_freq_first", REAL, 1e9, "Frequency at the first sweep point (Hz)"),
                    Prop("ac_freq_last", REAL, 1e12, "Frequency at the last sweep point (Hz)"),
                    Prop("ac_log", BOOL, 0, "On: frequencies spaced logarithmically"),
                    Prop("ac_amp_first", REAL, 0, "Amplitude at the first sweep point (V)"),
                    Prop("ac_amp_last", REAL, 0, "Amplitude at the last sweep point (V)"),
                    Prop("ac_phase_first", REAL, 0, "Phase at the first sweep point (rad)"),
                    Prop("ac_phase_last", REAL, 0, "Phase at the last sweep point (rad)"),
                    Prop("ac_points", INT, 0, "Number of sweep points (at most 999)"),
                    Prop("ac_restart", BOOL, 0, "On: the run set-up is repeated at every sweep point after the first"),
                    Prop("ac_first_point", INT, 0, "First sweep point; point 1 runs the _first values, and 0 adds a point before them, its settings extrapolated one point back"),
                ]),
                Cond("no_bias", True),
            ]),
        ]),
        ("Walls and charge neutrality", [
            Prop("zero_field", BOOL, 0, "On: outer wall with zero normal electric field (ELECTRIC_FIELD=0 in the "
                 "check's messages); no electrons, one cell thick along y or z"),
            reserved(46),
            Prop("neutrality", BOOL, 0, "On: the contact keeps its injection region neutral (source and drain together)"),
            Prop("neutral_model", REAL, 0, "Base width of the contact's charge layer (m, positive; 2e-9)"),
            Prop("contact_length", SCI, 0, "Length of the contact region (m)"),
            Prop("neutral_p50", REAL, 1, "Drift field = current / (this times doping times neutral_charge_fac); not 0"),
            Prop("neutral_charge_fac", REAL, 1, "Drift field = current / (neutral_p50 times doping times this); not 0"),
            Prop("neutral_p52", REAL, 0, "Time constant of the charge layer (s, not 0; 1e-13): a Poisson step closes step / this of the charge it lacks"),
            Prop("neutral_start", SCI, 0, "Time from which the neutrality search runs (s; ITERNEUSTART in the check's messages)"),
            Prop("neutral_average", SCI, 1e-14, "Averaging window of the neutrality search (s, whole Poisson steps; MITJA_CON in the check's messages)"),
            Prop("neutral_filter", SCI, 1e-14, "Filter length of the neutrality search (s, whole Poisson steps; FILTRE in the check's messages)"),
            Prop("neutral_max_iter", INT, 100, "Pass cap of the neutrality search (NSTOP_CON in the check's messages)"),
            Prop("fermi_levels", INT, 0, "Levels of the Fermi-level scan (source at least 4; drain 2 up to the source's)"),
            Prop("fermi_emin", REAL, 0, "Lowest injection Fermi level of the scan (eV above the band edge)"),
            Prop("fermi_emax", REAL, 0, "Highest injection Fermi level of the scan (eV above the band edge)"),
            Prop("neutral_step", REAL, 0.001, "Field step of the neutrality search (V/m; 1e5)"),
            Prop("fermi_runs", INT, 0, "Injection runs of one Poisson step per scanned Fermi level (at least 1)"),
            Prop("fermi_p62", INT, 0, "Factor of the scan's range test (1): the top's net negative charge must reach this times entry 1's charge"),
            Prop("fermi_p63", INT, 0, "Points of the scan's slope test (1 up to fermi_levels; 2)"),
        ]),
        ("Bias file", [
            reserved(64),
            Prop("waveform_file", BOOL, 0, "On: the bias comes from a waveform file (choose no_bias above)"),
        ]),
    ]


VOLUME_POSITIONS = [
    (1, "scattering"), (2, "electrons"), (5, "internal_noboundary"), (6, "bias"), (7, "circuit"), (8, "circuit_model"),
    (13, "circuit_r"), (17, "circuit_f"), (22, "dc_ramp"), (23, "dc_v0"), (24, "dc_v1"), (25, "dc_v2"),
    (26, "dc_n1"), (27, "dc_n2"), (28, "dc_restart"), (29, "dc_first_point"), (31, "ac_sweep"),
    (32, "ac_offset_first"), (41, "ac_points"), (42, "ac_restart"), (43, "ac_first_point"), (44, "no_bias"),
    (45, "zero_field"), (47, "neutrality"), (48, "neutral_model"), (49, "contact_length"), (53, "neutral_start"),
    (56, "neutral_max_iter"), (60, "neutral_step"), (63, "fermi_p63"), (65, "waveform_file"),
]

# ---------------------------------------------------------------------------
# Materials: positions 1 to 512. A material is the common list with its own
# values and help texts at chosen positions.

# The mechanism rows: (code, family, set of slot settings read), in row order.
MECHANISM_HEADER = os.path.join(ROOT, "engine", "common", "mechanism_codes.hpp")
FAMILY_LABELS = {"gaas_3d": "GaAs-like", "si_3d": "Si-like", "si_2d": "2-D", "graphene": "graphene",
                 "photon": "photons", "klein": "Klein"}


def mechanism_rows():
    with open(MECHANISM_HEADER) as f:
        text = f.read()
    table = text[text.index("#define KESTRAN_MECHANISMS(X)"):]
    table = table[:table.index("// clang-format on")]
    rows = []
    for m in re.finditer(r"X\(\s*(\d+),\s*(\w+),([^\n]*)\)", table):
        reads = {r.strip() for r in m.group(3).rsplit(",", 1)[1].split("|")}
        rows.append((int(m.group(1)), m.group(2), reads))
    if not rows:
        sys.exit("no mechanism rows in %s" % MECHANISM_HEADER)
    for code, family, _ in rows:
        if family not in FAMILY_LABELS:
            sys.exit("mechanism family %s (code %d) has no label in FAMILY_LABELS" % (family, code))
    return rows


MECHANISMS = mechanism_rows()


def code_runs(codes):
    """Sorted codes as [first, last] runs of consecutive codes."""
    runs = []
    for c in sorted(codes):
        if runs and c == runs[-1][1] + 1:
            runs[-1][1] = c
        else:
            runs.append([c, c])
    return runs


def family_codes():
    """'21-24 GaAs-like, ..., 95/96 photons, 1 Klein': each family's codes in row
    order, the tunnelling marker (a code without a rate) last."""
    parts = []
    families = [f for _, f, _ in MECHANISMS]
    order = sorted(dict.fromkeys(families), key=lambda f: (f == "klein", families.index(f)))
    for family in order:
        codes = [c for c, f, _ in MECHANISMS if f == family]
        items = []
        for a, b in code_runs(codes):
            items.append(str(a) if a == b else "%d/%d" % (a, b) if b == a + 1 else "%d-%d" % (a, b))
        parts.append("%s %s" % (", ".join(items), FAMILY_LABELS[family]))
    return ", ".join(parts)


def codes_reading(*reads):
    """'code 24', 'codes 22, 23', 'codes 22 to 24': the codes whose rows read every setting named."""
    codes = [c for c, _, r in MECHANISMS if set(reads) <= r]
    if not codes:
        sys.exit("no mechanism row reads %s" % " and ".join(reads))
    items = []
    for a, b in code_runs(codes):
        items += ["%d to %d" % (a, b)] if b - a >= 2 else [str(c) for c in range(a, b + 1)]
    return ("code " if len(codes) == 1 else "codes ") + ", ".join(items)


SLOT_FIELDS = [
    ("label", REAL, "Slot %d: not used by this version"),
    ("on", BOOL, "On: scattering slot %d takes part in the rate tables"),
    ("code", INT, "Mechanism code of slot %%d (%s)" % family_codes()),
    ("duration", SCI, "Duration of one event of slot %d (s); at least one time step is used"),
    ("coupling", REAL, "Slot %%d: coupling constant or deformation potential; acoustic (%s): %s eV, optical (%s): %s eV/m"
     % (codes_reading("D_eV"), rng("S#_COUPLING", "D_eV"), codes_reading("D_eV_m"), rng("S#_COUPLING", "D_eV_m"))),
    ("energy", REAL, "Slot %%d: phonon or photon energy (eV), %s; polar optical phonons (%s): %s; 0 for no rate"
     % (rng("S#_ENERGY", "every hw"), codes_reading("hw", "einf"), rng("S#_ENERGY", "hw+einf"))),
    ("final_valleys", REAL, "Slot %%d: number of final valleys; %s: %s, or 0 for no rate" % (codes_reading("Zf"), rng("S#_FINAL_VALLEYS", "Zf"))),
    ("nonparabolicity", REAL, "Slot %%d: non-parabolicity (1/eV), %s in every slot that is on" % rng("S#_NONPARABOLICITY", "every alpha")),
    ("density", REAL, "Slot %%d: mass density (kg/m^3, %s as a solid's; %s: kg/m^2, %s, a graphene sheet's); 0 for no rate"
     % (rng("S#_DENSITY", "rho_m3"), codes_reading("rho_m2"), rng("S#_DENSITY", "rho_m2"))),
    ("sound_velocity", REAL, "Slot %%d: sound velocity (m/s); %s: %s, or 0 for no rate; the Klein code (%s) reads it as the band velocity, %s"
     % (codes_reading("vs"), rng("S#_SOUND_VELOCITY", "vs"), codes_reading("klein_v"), rng("S#_SOUND_VELOCITY", "klein_v"))),
    ("mass", REAL, "Slot %%d: effective mass of the mechanism (free-electron masses); %s: %s, or 0 for no rate"
     % (codes_reading("m"), rng("S#_MASS", "m"))),
    ("form_factor", REAL, "Slot %%d: two-dimensional form factor (1/m, the inverse of the gas's effective thickness); %s: %s, or 0 for no rate"
     % (codes_reading("F"), rng("S#_FORM_FACTOR", "F"))),
    ("impurities", REAL, "Slot %%d: ionised-impurity density (1/m^3); %s: %s, or 0 for no rate"
     % (codes_reading("NI"), rng("S#_IMPURITIES", "NI"))),
    ("eps_inf", REAL, "Slot %%d: high-frequency relative permittivity; %s: %s and not above eps_static, or 0 for no rate"
     % (codes_reading("einf"), rng("S#_EPS_INF", "einf"))),
    ("eps_static", REAL, "Slot %%d: static relative permittivity; %s: %s, or 0 for no rate" % (codes_reading("es"), rng("S#_EPS_STATIC", "es"))),
    ("int1", INT, "Slot %d: further integer setting"),
    ("int2", INT, "Slot %d: further integer setting"),
    ("int3", INT, "Slot %d: further integer setting"),
    ("int4", INT, "Slot %d: further integer setting"),
    ("real1", REAL, "Slot %d: further real setting"),
    ("real2", REAL, "Slot %d: further real setting"),
    ("photon_rate", REAL, "Slot %%d: constant rate of the photon mechanisms (1/s); %s: %s" % (codes_reading("Rph"), rng("S#_PHOTON_RATE", "Rph"))),
    ("real3", REAL, "Slot %d: further real setting"),
]


def slot_pos(k, field):
    return 283 + 23 * (k - 1) + [f[0] for f in SLOT_FIELDS].index(field)


def valley_pos(linear, v, offset):
    return (83 if linear else 17) + 8 * (v - 1) + offset


def material_categories(values):
    """values: position -> (value,) or (value, help)."""
    def P(pos, name, type_, value, help_):
        if pos in values:
            v = values[pos]
            value = v[0]
            if len(v) > 1:
                help_ = v[1]
        return Prop(name, type_, value, help_)

    cats = []
    pos = [1]

    def take(name, type_, value, help_):
        p = P(pos[0], name, type_, value, help_)
        pos[0] += 1
        return p

    cats.append(("Electrostatics and contacts", [
        take("eps_r", REAL, 1, "Relative permittivity"),
        take("doping", REAL, 0, "Fixed charge density of the ionised dopants (C/m^3): q times the donor density, 1.6e5 for 1e24 m^-3; %s" % rng("DOPING", "material")),
        take("fermi", REAL, 0, "Fermi level a contact of this material gives its injected electrons (eV), %s" % rng("FERMI", "material")),
        take("particle_weight", REAL, 1, "Particle weight P: an injected electron carries charge weight 1/P when P < 1; P scales the injection rate; %s" % rng("PARTICLE_WEIGHT", "material")),
        take("spin_up", REAL, 0.5, "Probability that an injected electron gets spin +1, %s" % rng("SPIN_UP", "material")),
    ]))
    cats.append(("Potential profile", [
        take("profile_kind", INT, 1, "Dirac potential profile: 1 constant, 2 tilted teeth, 3 quadratic, 4 rotated lattice of discs"),
        take("band_offset", REAL, 0, "Band edge of the material on the quantum grid (eV)"),
        take("angle1", REAL, 0, "First angle of the profile (rad)"),
        take("angle2", REAL, 0, "Second angle of the profile (rad)"),
        take("profile_p1", REAL, 0, "Profile parameter 1"),
        take("profile_p2", REAL, 0, "Profile parameter 2"),
        take("profile_p3", REAL, 0, "Profile parameter 3 (stored only)"),
        take("profile_p4", REAL, 0, "Profile parameter 4 (stored only)"),
        take("profile_p5", REAL, 0, "Profile parameter 5 (stored only)"),
    ]))
    for linear, title, switch in ((False, "Parabolic band", "parabolic"), (True, "Linear band", "linear")):
        entries = [
            take(switch, BOOL, 0, "On: %s dispersion (choose exactly one of parabolic and linear)" % switch),
            take(switch + "_label", REAL, 0, "Not used by this version"),
        ]
        pre = "lv" if linear else "pv"
        for v in range(1, 9):
            entries += [
                take("%s%d_label" % (pre, v), REAL, 0, "Valley %d: not used by this version" % v),
                take("%s%d_on" % (pre, v), BOOL, 0, "On: valley %d is used and injected" % v),
            ]
            if linear:
                entries += [
                    take("lv%d_vel_x" % v, REAL, 0, "Valley %d: velocity of the linear dispersion along x (m/s), %s" % (v, rng("LV#_VEL_X", "linear_valley"))),
                    take("lv%d_vel_y" % v, REAL, 0, "Valley %d: velocity along y (m/s), %s" % (v, rng("LV#_VEL_Y", "linear_valley"))),
                    take("lv%d_vel_z" % v, REAL, 0, "Valley %d: velocity along z (m/s), %s" % (v, rng("LV#_VEL_Z", "linear_valley"))),
                ]
            else:
                entries += [
                    take("pv%d_mass_x" % v, REAL, 1, "Valley %d: effective mass along x (free-electron masses), %s" % (v, rng("PV#_MASS_X", "valley"))),
                    take("pv%d_mass_y" % v, REAL, 1, "Valley %d: effective mass along y (free-electron masses), %s" % (v, rng("PV#_MASS_Y", "valley"))),
                    take("pv%d_mass_z" % v, REAL, 1, "Valley %d: effective mass along z (free-electron masses), %s" % (v, rng("PV#_MASS_Z", "valley"))),
                ]
            entries += [
                take("%s%d_weight" % (pre, v), REAL, 0, "Valley %d: weight (0 = off)" % v),
                take("%s%d_par5" % (pre, v), REAL, 0, "Valley %d: fifth parameter, written to the wave-packet snapshots" % v),
                take("%s%d_band" % (pre, v), BOOL, 1, "Valley %d: on = conduction band (+1), off = valence band (-1); read only in a contact's material (the band is given at injection), where a parabolic valley's must be on" % v),
            ]
        cats.append((title, entries))
    cats.append(("Tight binding", [
        take("tb_label1", REAL, 0, "Not used by this version"),
        take("tb_label2", REAL, 0, "Not used by this version"),
        take("tb_label3", REAL, 0, "Not used by this version"),
        take("tight_binding", BOOL, 0, "Tight-binding option: not available, keep it off"),
    ]))
    cats.append(("Reserved", [take("reserved_%d" % pos[0], REAL, 0, "Not used by this version; keeps the later settings in their places")
                              for _ in range(151, 283)]))
    for k in range(1, 11):
        entries = []
        for field, type_, help_ in SLOT_FIELDS:
            entries.append(take("s%d_%s" % (k, field), type_, 0, help_ % k))
        cats.append(("Scattering slot %d" % k, entries))
    assert pos[0] == 513, pos[0]
    return cats


MATERIAL_POSITIONS = [
    (1, "eps_r"), (2, "doping"), (3, "fermi"), (4, "particle_weight"), (5, "spin_up"), (6, "profile_kind"),
    (7, "band_offset"), (10, "profile_p1"), (14, "profile_p5"), (15, "parabolic"), (18, "pv1_on"),
    (19, "pv1_mass_x"), (21, "pv1_mass_z"), (22, "pv1_weight"), (24, "pv1_band"), (26, "pv2_on"),
    (73, "pv8_label"), (80, "pv8_band"), (81, "linear"), (84, "lv1_on"), (85, "lv1_vel_x"), (88, "lv1_weight"),
    (90, "lv1_band"), (146, "lv8_band"), (150, "tight_binding"),
] + [(283 + 23 * (k - 1) + off, "s%d_%s" % (k, f)) for k in range(1, 11) for off, f in
     ((1, "on"), (2, "code"), (3, "duration"), (4, "coupling"), (5, "energy"), (14, "eps_static"),
      (21, "photon_rate"), (22, "real3"))]


def parabolic_valley(v, mx, my, mz, weight=1.0, help_=None):
    vals = {
        valley_pos(False, v, 1): (1,),
        valley_pos(False, v, 2): (mx,) if help_ is None else (mx, help_),
        valley_pos(False, v, 3): (my,),
        valley_pos(False, v, 4): (mz,),
        valley_pos(False, v, 5): (weight,),
        valley_pos(False, v, 7): (1,),
    }
    return vals


def slot(k, code, on=1, **fields):
    vals = {slot_pos(k, "on"): on if isinstance(on, tuple) else (on,), slot_pos(k, "code"): (code,)}
    for name, v in fields.items():
        vals[slot_pos(k, name)] = v if isinstance(v, tuple) else (v,)
    return vals


def gaas_values():
    v = {
        1: (12.9, "Static relative permittivity; GaAs 12.9"),
        2: (0, "Fixed charge density of the ionised dopants (C/m^3): q times the donor density; 0 undoped, 1.6e5 for 1e24 m^-3"),
        15: (1,),
    }
    v.update(parabolic_valley(1, 0.067, 0.067, 0.067,
                              help_="Gamma valley: effective mass along x (free-electron masses); GaAs 0.067 (Vurgaftman et al., "
                                    "J. Appl. Phys. 89, 5815 (2001))"))
    refs = "Jacoboni & Lugli, The Monte Carlo Method for Semiconductor Device Simulation (1989)"
    v.update(slot(1, 21, coupling=(7.0, "Acoustic deformation potential: 7 eV (%s)" % refs), energy=0.0,
                  density=(5360.0, "Mass density: 5360 kg/m^3"), sound_velocity=(5240.0, "Longitudinal sound velocity: 5240 m/s"),
                  mass=0.067))
    for k, code, what in ((2, 22, "absorption"), (3, 23, "emission")):
        v.update(slot(k, code, energy=(0.03536, "Polar optical phonon energy: 35.36 meV (%s)" % refs), mass=0.067,
                      eps_inf=(10.92, "High-frequency relative permittivity: 10.92"),
                      eps_static=(12.9, "Static relative permittivity: 12.9")))
    # Undoped GaAs has no ionised impurities: the slot is off. A doped copy
    # switches it on with its donor density (the examples' n and n+ GaAs do).
    v.update(slot(4, 24, on=(0, "Ionised-impurity scattering: off in undoped GaAs; switch it on in a doped copy and set "
                                "the density below to its donor density"),
                  mass=0.067, impurities=(1e22, "Ionised-impurity density (1/m^3); set it to the donor density of the region"),
                  eps_static=12.9))
    return v


def si_values():
    v = {
        1: (11.7, "Static relative permittivity; Si 11.7"),
        2: (0, "Fixed charge density of the ionised dopants (C/m^3): q times the donor density; 0 undoped, 1.6e5 for 1e24 m^-3"),
        15: (1,),
    }
    ml, mt = 0.916, 0.196
    for n, (mx, my, mz) in enumerate(SI_VALLEYS, start=1):
        v.update(parabolic_valley(n, mx, my, mz, help_=(
            "X valley %d: longitudinal mass 0.916 m0, transverse 0.196 m0 (Jacoboni & Reggiani, Rev. Mod. Phys. 55, 645 (1983))" % n)))
    md = round((ml * mt * mt) ** (1.0 / 3.0), 4)
    refs = "Jacoboni & Reggiani, Rev. Mod. Phys. 55, 645 (1983)"
    v.update(slot(1, 41, coupling=(9.0, "Acoustic deformation potential: 9 eV (%s)" % refs), energy=0.0,
                  nonparabolicity=(0.5, "Non-parabolicity: 0.5 1/eV"), density=(2329.0, "Mass density: 2329 kg/m^3"),
                  sound_velocity=(9040.0, "Longitudinal sound velocity: 9040 m/s"),
                  mass=(md, "Density-of-states mass of one X valley, (ml mt^2)^(1/3) m0")))
    for k, code in ((2, 42), (3, 43)):
        v.update(slot(k, code,
                      coupling=(5.23e10, "Intervalley deformation potential: one effective 60 meV phonon for the g-LO and f-TO "
                                         "phonons, 5.23e10 eV/m with 5 final valleys (zero-order, simplified set; %s)" % refs),
                      energy=(0.060, "Effective intervalley phonon energy: 60 meV"),
                      final_valleys=(5.0, "Final valleys: 1 g-type + 4 f-type"), nonparabolicity=0.5, density=2329.0,
                      mass=md))
    v.update(slot(4, 44, on=(1, "Ionised-impurity scattering; its density is the material's doping, so it vanishes in undoped Si"),
                  nonparabolicity=0.5, mass=md))
    return v


SI_VALLEYS = [(0.916, 0.196, 0.196)] * 2 + [(0.196, 0.916, 0.196)] * 2 + [(0.196, 0.196, 0.916)] * 2


def graphene_values():
    v = {
        1: (2.5, "Effective relative permittivity of the sheet's surroundings (mean of SiO2 and vacuum)"),
        2: (0, "Fixed charge density of the ionised dopants (C/m^3)"),
        81: (1,),
    }
    for n in (1, 2):
        v.update({
            valley_pos(True, n, 1): (1,),
            valley_pos(True, n, 2): (1e6, "Valley %s: Fermi velocity 1e6 m/s (Castro Neto et al., Rev. Mod. Phys. 81, 109 (2009))"
                                     % ("K" if n == 1 else "K'")),
            valley_pos(True, n, 3): (1e6,),
            valley_pos(True, n, 4): (1e6,),
            valley_pos(True, n, 5): (1.0,),
            valley_pos(True, n, 7): (1,),
        })
    v.update(slot(1, 81, coupling=(18.0, "Acoustic deformation potential: 18 eV (Chen et al., Nat. Nanotechnol. 3, 206 (2008))"),
                  energy=0.0, density=(7.6e-7, "Areal mass density: 7.6e-7 kg/m^2"),
                  sound_velocity=(2.1e4, "Sound velocity: 2.1e4 m/s")))
    # The codes 82/83 draw the angle 1 - cos(theta) of the intervalley K
    # phonon; 84/85 draw a uniform angle, that of the summed Gamma LO and TO
    # modes (each 1 -+ cos, together isotropic).
    ref = "Borysenko et al., Phys. Rev. B 81, 121412 (2010)"
    for k, code in ((2, 82), (3, 83)):
        v.update(slot(k, code, coupling=(9.59e10, "Optical deformation potential of the K phonon: 9.59e10 eV/m (%s)" % ref),
                      energy=(0.160, "K-point optical phonon energy: 160 meV (intervalley; angle 1 - cos)"), density=7.6e-7))
    for k, code in ((4, 84), (5, 85)):
        v.update(slot(k, code, coupling=(6.75e10, "Optical deformation potential of the Gamma phonon: 6.75e10 eV/m (%s)" % ref),
                      energy=(0.196, "Gamma-point optical phonon energy: 196 meV (LO and TO together; uniform angle)"),
                      density=7.6e-7))
    return v


def sio2_values():
    v = {
        1: (3.9, "Relative permittivity of SiO2: 3.9"),
        7: (3.15, "Conduction-band offset to Si: 3.15 eV"),
        15: (1,),
    }
    v.update(parabolic_valley(1, 0.5, 0.5, 0.5, help_="Electron effective mass in SiO2: about 0.5 m0"))
    return v


def contact_fermi_help(what):
    return ("Fermi level of the injected electrons (eV above the band edge): that of %s with 1e24 donors per m^3 at %g K, "
            "from Fermi-Dirac statistics; recompute it for another doping or temperature" % (what, TEMPERATURE))


def contact_values():
    donors = NPLUS_CHARGE / Q_E
    v = {
        1: (12.9, "Relative permittivity (that of the GaAs it contacts)"),
        2: (NPLUS_CHARGE, "Fixed charge density (C/m^3): an n+ contact region, q times 1e24 m^-3"),
        3: (fermi_level(donors, [(0.067, 0.067, 0.067)]), contact_fermi_help("n+ GaAs (one Gamma valley)")),
        15: (1,),
    }
    v.update(parabolic_valley(1, 0.067, 0.067, 0.067,
                              help_="Injected electrons take this band: the GaAs Gamma valley, 0.067 m0"))
    return v


def si_contact_values():
    donors = NPLUS_CHARGE / Q_E
    v = {
        1: (11.7, "Relative permittivity (that of the Si it contacts)"),
        2: (NPLUS_CHARGE, "Fixed charge density (C/m^3): an n+ contact region, q times 1e24 m^-3"),
        3: (fermi_level(donors, SI_VALLEYS), contact_fermi_help("n+ Si (six X valleys)")),
        15: (1,),
    }
    for n, (mx, my, mz) in enumerate(SI_VALLEYS, start=1):
        v.update(parabolic_valley(n, mx, my, mz, help_=(
            "Injected electrons take the Si X valleys: longitudinal 0.916 m0, transverse 0.196 m0 (valley %d)" % n)))
    return v


FCC_GAAS = 5.6533  # lattice constant (angstrom; one design unit is 1e-10 m by default)
DIAMOND_SI = 5.431
GRAPHENE_A = 2.46

MATERIALS = [
    # file name, material name, number, colour, vectors, offsets, values
    ("Contact.txt", "Contact", 1, (218, 165, 32),
     [(0, FCC_GAAS / 2, FCC_GAAS / 2), (FCC_GAAS / 2, 0, FCC_GAAS / 2), (FCC_GAAS / 2, FCC_GAAS / 2, 0)],
     [(0, 0, 0, "Contact")], contact_values()),
    ("Contact_Si.txt", "Contact_Si", 6, (184, 134, 11),
     [(0, DIAMOND_SI / 2, DIAMOND_SI / 2), (DIAMOND_SI / 2, 0, DIAMOND_SI / 2), (DIAMOND_SI / 2, DIAMOND_SI / 2, 0)],
     [(0, 0, 0, "Contact")], si_contact_values()),
    ("GaAs.txt", "GaAs", 2, (70, 130, 180),
     [(0, FCC_GAAS / 2, FCC_GAAS / 2), (FCC_GAAS / 2, 0, FCC_GAAS / 2), (FCC_GAAS / 2, FCC_GAAS / 2, 0)],
     [(0, 0, 0, "GaAs"), (FCC_GAAS / 4, FCC_GAAS / 4, FCC_GAAS / 4, "GaAs")], gaas_values()),
    ("Graphene.txt", "Graphene", 3, (50, 50, 50),
     [(GRAPHENE_A, 0, 0), (GRAPHENE_A / 2, GRAPHENE_A * 3 ** 0.5 / 2, 0), (0, 0, 3.35)],
     [(0, 0, 0, "Graphene"), (GRAPHENE_A / 2, GRAPHENE_A / (2 * 3 ** 0.5), 0, "Graphene")], graphene_values()),
    ("Si.txt", "Si", 4, (150, 150, 190),
     [(0, DIAMOND_SI / 2, DIAMOND_SI / 2), (DIAMOND_SI / 2, 0, DIAMOND_SI / 2), (DIAMOND_SI / 2, DIAMOND_SI / 2, 0)],
     [(0, 0, 0, "Si"), (DIAMOND_SI / 4, DIAMOND_SI / 4, DIAMOND_SI / 4, "Si")], si_values()),
    ("SiO2.txt", "SiO2", 5, (235, 225, 170),
     [(4.913, 0, 0), (-2.4565, 4.2548, 0), (0, 0, 5.405)],
     [(0, 0, 0, "SiO2")], sio2_values()),
]


def num(x):
    text = "%.6g" % x
    return "0" if text == "-0" else text


# ---------------------------------------------------------------------------
# Icons: small drawings of our own, written as PNG and GIF bytes.


def png_bytes(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def gif_bytes(indices, palette, transparent):
    """A GIF with a 4-colour palette; the LZW stream restarts after every two
    codes, so the code size stays 3 bits (valid, if not compact)."""
    h, w = len(indices), len(indices[0])
    out = bytearray(b"GIF89a" + struct.pack("<HH", w, h) + bytes([0xF1, 0, 0]))
    for rgb in palette:
        out += bytes(rgb)
    out += bytes([0x21, 0xF9, 4, 1, 0, 0, transparent, 0])
    out += b"," + struct.pack("<HHHH", 0, 0, w, h) + b"\x00"
    clear, end = 4, 5
    codes = []
    flat = [i for row in indices for i in row]
    for n, i in enumerate(flat):
        if n % 2 == 0:
            codes.append(clear)
        codes.append(i)
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    out += bytes([2])
    for k in range(0, len(data), 255):
        block = data[k:k + 255]
        out += bytes([len(block)]) + block
    out += b"\x00;"
    return bytes(out)


def draw_icons():
    n = 16
    clearpx = (0, 0, 0, 0)
    # Green plus on a clear ground.
    add = [[(40, 160, 60, 255) if (6 <= x <= 9 and 2 <= y <= 13) or (6 <= y <= 9 and 2 <= x <= 13) else clearpx
            for x in range(n)] for y in range(n)]
    # Red cross.
    delete = [[(200, 40, 40, 255) if (abs(x - y) <= 1 or abs(x + y - (n - 1)) <= 1) and 2 <= x <= 13 and 2 <= y <= 13
               else clearpx for x in range(n)] for y in range(n)]
    # Question mark in a blue disc: 0 clear, 1 blue, 2 white.
    mark = ["....XXXX....",
            "...XX..XX...",
            "........XX..",
            ".......XX...",
            "......XX....",
            ".....XX.....",
            ".....XX.....",
            "............",
            ".....XX.....",
            ".....XX....."]
    help_ = []
    for y in range(n):
        row = []
        for x in range(n):
            inside = (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 7.6 ** 2
            my, mx = y - 3, x - 2
            white = 0 <= my < len(mark) and 0 <= mx < 12 and mark[my][mx] == "X"
            row.append(2 if inside and white else 1 if inside else 0)
        help_.append(row)
    images = os.path.join(DATA, "images")
    OUTPUT[os.path.join(images, "AddIcon.png")] = png_bytes(add)
    OUTPUT[os.path.join(images, "Delete-icon.png")] = png_bytes(delete)
    OUTPUT[os.path.join(images, "helpbutton.gif")] = gif_bytes(
        help_, [(255, 255, 255), (40, 90, 200), (255, 255, 255), (0, 0, 0)], 0)


# ---------------------------------------------------------------------------


# Every file's bytes by path, written (or compared) at the end.
OUTPUT = {}


def write_text(path, lines):
    OUTPUT[path] = ("\n".join(lines) + "\n").encode()


NAMES_HEADER = os.path.join(ROOT, "engine", "driver", "setting_names.hpp")


def write_names(lists):
    """The engine reads the lists by position; the names at each position let
    its reader warn about a line that carries another setting's name."""
    lines = [
        "// Written by tools/catalogue/make_catalogues.py (run it again after a change",
        "// of the catalogues): the name of the setting at each position of the",
        "// general, material and volume property lists, position 1 first.",
        "#pragma once",
        "",
        "namespace kestran::setting_names {",
        "",
        "// clang-format off",
    ]
    for var, flat in lists:
        lines.append("inline constexpr const char* %s[] = {" % var)
        names = ['"%s"' % n for n, _, _ in flat]
        for i in range(0, len(names), 8):
            lines.append("    " + ", ".join(names[i:i + 8]) + ",")
        lines.append("};")
    lines += ["// clang-format on", "", "}  // namespace kestran::setting_names"]
    write_text(NAMES_HEADER, lines)


def differing():
    """The paths whose file does not hold what would be written."""
    out = []
    for path, data in sorted(OUTPUT.items()):
        try:
            with open(path, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:
            out.append(os.path.relpath(path, ROOT))
    return out


def main():
    general = general_categories()
    flat = flatten(general)
    if len(flat) != 275:
        sys.exit("general list has %d records" % len(flat))
    expect(flat, GENERAL_POSITIONS)
    lines = ["1"]
    write_block(lines, general)
    write_text(os.path.join(DATA, "properties.txt"), lines)

    volume = volume_categories()
    flat = flatten(volume)
    if len(flat) != 65:
        sys.exit("volume list has %d records" % len(flat))
    expect(flat, VOLUME_POSITIONS)
    lines = []
    write_block(lines, volume)
    write_text(os.path.join(DATA, "volum_properties.txt"), lines)

    folder = os.path.join(DATA, "materials")
    for fname, name, number, colour, vectors, offsets, values in MATERIALS:
        cats = material_categories(values)
        flat = flatten(cats)
        assert len(flat) == 512
        expect(flat, MATERIAL_POSITIONS)
        lines = ["M", name, str(number), "%d %d %d" % colour]
        lines += ["%s %s %s" % tuple(num(c) for c in vec) for vec in vectors]
        lines.append(str(len(offsets)))
        lines += ["%s %s %s %s" % (num(o[0]), num(o[1]), num(o[2]), o[3]) for o in offsets]
        write_block(lines, cats)
        write_text(os.path.join(folder, fname), lines)

    write_names([("kGeneral", flatten(general)), ("kMaterial", flatten(material_categories({}))),
                 ("kVolume", flatten(volume))])

    draw_icons()

    every_range_given()
    help_ranges_are_the_checks([general, volume, material_categories({})])
    if "--check" in sys.argv[1:]:
        stale = differing()
        if stale:
            sys.exit("not as tools/catalogue/make_catalogues.py writes them (run it again): " + ", ".join(stale))
        return
    for path, data in OUTPUT.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

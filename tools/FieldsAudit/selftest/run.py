#!/usr/bin/env python3
"""Runs the fields audit over a small tree whose findings are known, and checks them."""
import os
import subprocess
import sys
import tempfile

HEADER = """
struct Map { void insert_or_assign(int, int); int size() const; };
struct Rec
{
    int readOnly;          // read, never written: a finding
    int assigned;          // written by assignment
    int orred;             // written by |=
    int cleared;           // only cleared: a finding
    int viaAddress;        // written through its address
    int viaReference;      // bound to a reference
    int viaOutParameter;   // handed to a reference parameter
    int* viaPointerOut;    // handed to a pointer reference parameter
    int* viaLambdaOut;     // handed to a lambda's reference parameter
    int chainFirst;        // cleared at the head of a chain: a finding
    int chainLast;         // cleared at its end: a finding
    int viaMemberPointer;  // named by a pointer to member
    int testOnly;          // written only by a test: a finding
    int frameworkOnly;     // written only by the framework stand-in: a finding, allowed
    int driverOnly;        // written only by the driver stand-in: a finding, allowed as the driver's
    int gpuOnly;           // written by nothing in the tree (the GPU's): a finding, allowed with its test
    int table[4];          // filled by memcpy
    struct { int inner; } nested; // written through its member
    Map viaInsert;         // filled by a container's insertion
    Map readMap;           // only its size read: a finding
    int unread;            // never read: no finding
};
struct Positional
{
    int a;
    int b;
};
"""
PRODUCT = """
#include <string.h>
void Fill(int& out);
void Keep(int*& out);
int Use(Rec* r, const Rec& c)
{
    r->assigned = 1;
    r->orred |= 2;
    r->cleared = 0;
    int* p = &r->viaAddress;
    int& q = r->viaReference;
    Fill(r->viaOutParameter);
    Keep(r->viaPointerOut);
    auto keep = [](int*& out) { out = nullptr; };
    keep(r->viaLambdaOut);
    r->chainFirst = r->chainLast = 0;
    int Rec::*member = &Rec::viaMemberPointer;
    memcpy(r->table, p, 4);
    r->nested.inner = q;
    r->viaInsert.insert_or_assign(1, 2);
    Positional t = {1, 2};
    // r->readOnly = 5; a comment is no writer
    const char* s = "r->readOnly = 5";
    return c.readOnly + c.assigned + c.orred + c.cleared + c.viaAddress + c.viaReference + c.viaOutParameter +
           *c.viaPointerOut + *c.viaLambdaOut + c.chainFirst + c.chainLast + c.viaMemberPointer + (r->*member) + c.testOnly + c.frameworkOnly + c.driverOnly + c.gpuOnly + c.table[0] + c.nested.inner + t.a + t.b + (s != nullptr) +
           c.viaInsert.size() + c.readMap.size();
}
"""
FRAMEWORK = "void Make(Rec* r) { r->frameworkOnly = 3; }\n"
DRIVER = "void Stamp(Rec* r) { r->driverOnly = 5; }\n"
TEST = "void Set(Rec* r) { r->testOnly = 4; }\n"
# A test that runs the GPU model, and one that does not.
MODEL_TEST = '#include "tools/GpuModel/GpuModel.h"\nTEST_F(Gpu, RunsIt) {}\n'
PLAIN_TEST = "TEST(Plain, RunsNoModel) {}\n"

EXPECTED = {
    "Rec::readOnly": "written by nothing",
    "Rec::cleared": "written by nothing",
    "Rec::chainFirst": "written by nothing",
    "Rec::chainLast": "written by nothing",
    "Rec::testOnly": "written by tests only",
    "Rec::frameworkOnly": "written by the framework stand-in",
    "Rec::driverOnly": "written by the driver stand-in",
    "Rec::gpuOnly": "written by nothing",
    "Rec::readMap": "written by nothing",
}


def run(audit, root, *extra):
    return subprocess.run([sys.executable, audit, "--root", root, "--records", "Gen6/records/*.h", *extra],
                          capture_output=True, text=True)


def main():
    audit = sys.argv[1]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in (("Gen6/records/Rec.h", HEADER), ("Gen6/Use.cpp", PRODUCT),
                          ("platform/Make.cpp", FRAMEWORK), ("platform/sim/Stamp.cpp", DRIVER),
                          ("tests/Set.cpp", TEST), ("tests/gpu/Model.cpp", MODEL_TEST),
                          ("tests/Plain.cpp", PLAIN_TEST)):
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        failures = []
        result = run(audit, root)
        found = {line.split(" ")[0]: line for line in result.stdout.splitlines()}
        if result.returncode != 1:
            failures.append(f"exit {result.returncode} with findings, want 1")
        if set(found) != set(EXPECTED):
            failures.append(f"findings {sorted(found)}, want {sorted(EXPECTED)}")
        for key, writer in EXPECTED.items():
            if key in found and writer not in found[key]:
                failures.append(f"{key}: '{found[key]}' does not say '{writer}'")

        allow = os.path.join(root, "allowed.txt")
        with open(allow, "w") as f:
            f.write("Rec::frameworkOnly  # framework\nRec::readOnly  # open\nRec::cleared  # open\n"
                    "Rec::chainFirst  # open\nRec::chainLast  # open\nRec::testOnly  # open\nRec::driverOnly  # driver\n"
                    "Rec::gpuOnly  # gpu Gpu.RunsIt: why\nRec::readMap  # open\n")
        result = run(audit, root, "--allow", allow)
        if result.returncode != 0 or result.stdout:
            failures.append(f"allowed: exit {result.returncode}, output {result.stdout!r}")
        # A driver entry that only the framework stand-in writes, a gpu entry whose test runs no model or
        # does not exist, fail; so does a gpu entry that names no test.
        for wrong, key in (("Rec::frameworkOnly  # driver", "Rec::frameworkOnly"),
                           ("Rec::gpuOnly  # gpu Plain.RunsNoModel", "Rec::gpuOnly"),
                           ("Rec::gpuOnly  # gpu Gpu.Missing", "Rec::gpuOnly"),
                           ("Rec::driverOnly  # gpu", "a gpu entry names its test")):
            lines = {"Rec::frameworkOnly": "# framework", "Rec::readOnly": "# open", "Rec::cleared": "# open",
                     "Rec::testOnly": "# open", "Rec::driverOnly": "# driver", "Rec::gpuOnly": "# gpu Gpu.RunsIt",
                     "Rec::readMap": "# open", "Rec::chainFirst": "# open", "Rec::chainLast": "# open"}
            lines[wrong.split()[0]] = wrong.split(None, 1)[1]
            with open(allow, "w") as f:
                f.write("".join(f"{k}  {v}\n" for k, v in lines.items()))
            result = run(audit, root, "--allow", allow)
            if result.returncode == 0 or key not in result.stdout + result.stderr:
                failures.append(f"{wrong!r}: exit {result.returncode}, output {result.stdout + result.stderr!r}")
        # A framework entry the stand-in does not write, and an entry that is no finding, fail.
        with open(allow, "w") as f:
            f.write("Rec::frameworkOnly  # framework\nRec::readOnly  # framework\nRec::cleared  # open\n"
                    "Rec::chainFirst  # open\nRec::chainLast  # open\nRec::testOnly  # open\nRec::assigned  # open\n"
                    "Rec::driverOnly  # driver\nRec::gpuOnly  # gpu Gpu.RunsIt\nRec::readMap  # open\n")
        result = run(audit, root, "--allow", allow)
        if result.returncode != 1 or "Rec::readOnly" not in result.stdout or "Rec::assigned" not in result.stdout:
            failures.append(f"wrong entries: exit {result.returncode}, output {result.stdout!r}")
    for failure in failures:
        print("fields audit self-test:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

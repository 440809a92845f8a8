#!/usr/bin/env python3
"""Finds record fields that product code reads and nothing in product code writes.

The records are the structs declared in the record headers below. Every member access
(`.name` or `->name`) of a field name in a source file is classified as a write (the left side of
an assignment, an increment or decrement, its address taken, an array field handed to a copy or
fill, a field handed to a reference parameter of a function or of a named lambda, a designated
initialiser) or a read (any other use). A write of zero, false or null (also at any place of a
chain `a = b = 0`) only clears. A field is a finding when product code
(Gen6/, GHAL3D/, kstd/) reads it and no product code writes it; the report says whether tests or
the framework stand-in (platform/) write it.

The allow-list names fields, one `Record::field` a line, each with a `#` comment saying why:
  framework  the framework fills the field and the plug-in only reads it; the framework stand-in
             must then write it, or the entry fails.
  driver     the kernel driver fills it (its shared memory); the driver stand-in (platform/sim) must
             then write it, or the entry fails.
  gpu        the GPU writes it (memory that submitted commands write); the comment's next word names
             the test that runs those commands on the GPU model, `Suite.Name`, which must be a test in a
             file under tests/ that includes the model, or the entry fails.
  open       a finding not mended yet.
An entry that is not a finding any more fails too, so that the list stays exact.

Fields are matched by name: a field whose name some other record's field shares is written when
either is. The audit therefore misses faults hidden behind a shared name; it does not report
fields that are written.

Exit status: 0 clean, 1 findings or a stale or wrong allow-list entry, 2 usage or read errors.
"""
import argparse
import bisect
import glob
import os
import re
import sys

RECORD_HEADERS = [
    "Gen6/records/*.h",
    "Gen6/submission/Query.h",
    "Gen6/g575_texstate/Framebuffer.h",
    "Gen6/g575_texstate/TextureSurface.h",
    "Gen6/g575_texstate/PixelCopy.h",
    "Gen6/buffers/ResourceBufferManager.h",
    "Gen6/buffers/DataBufferManager.h",
]
PRODUCT_DIRS = ["Gen6", "GHAL3D", "kstd"]
FRAMEWORK_DIRS = ["platform"]
DRIVER_DIRS = ["platform/sim"]
GPU_MODEL_HEADER = "tools/GpuModel/GpuModel.h"
KINDS = ("framework", "driver", "gpu", "open")
TEST_DIRS = ["tests"]
SOURCE_SUFFIXES = (".cpp", ".h", ".cc", ".inc")

IDENT = r"[A-Za-z_]\w*"


def strip_comments_and_strings(text):
    """Blanks comments, string and character literals, keeping line breaks and offsets."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching_brace(text, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == "{":
            depth += 1
        elif text[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    raise ValueError("unbalanced braces")


SCALAR_TYPE = re.compile(r"^(?:(?:const|volatile|unsigned|signed|long|short|int|char|bool|float|double|"
                         r"u?int(?:8|16|32|64|ptr)_t|size_t|uintptr_t|HANDLE_TYPE|GLDError|enum\s+\w+)\s*)+$")


class Field:
    def __init__(self, record, name, array, header, line, type_text=""):
        self.record, self.name, self.array = record, name, array
        self.header, self.line = header, line
        # A record or array member, not a scalar or a pointer.
        self.aggregate = array or ("*" not in type_text and "&" not in type_text and
                                   not SCALAR_TYPE.match(type_text.strip()))

    @property
    def key(self):
        return f"{self.record}::{self.name}"


STRUCT_RE = re.compile(r"\b(struct|union|class)\s+(?:__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)\s*|alignas\s*\([^)]*\)\s*)*"
                       r"(" + IDENT + r")?\s*(?:final\s*)?(?::[^{;]*)?\{")
SKIP_DECL = re.compile(r"^\s*(static|using|typedef|friend|enum|template|public|private|protected|"
                       r"static_assert|constexpr|return)\b")


def parse_members(body, record, header, base_line, fields):
    """Adds the data members of one struct body; nested anonymous unions and structs are flattened,
    named nested records are parsed as records of their own."""
    i = 0
    stmt_start = 0
    while i < len(body):
        c = body[i]
        if c == "{":
            head = body[stmt_start:i]
            close = matching_brace(body, i)
            m = re.search(r"\b(struct|union|class)\b\s*(?:alignas\s*\([^)]*\)\s*)?(" + IDENT + r")?\s*$", head)
            tail_end = body.find(";", close)
            tail = body[close + 1:tail_end] if tail_end >= 0 else ""
            if m and not m.group(2) and not tail.strip():
                parse_members(body[i + 1:close], record, header, base_line + body.count("\n", 0, i + 1), fields)
            elif m and m.group(2):
                parse_members(body[i + 1:close], m.group(2), header, base_line + body.count("\n", 0, i + 1), fields)
            # A function body, an enum or an initialiser: not a data member.
            i = close + 1
            if tail_end >= 0 and not tail.strip():
                i = tail_end + 1
            stmt_start = i
            continue
        if c == ";":
            decl = body[stmt_start:i]
            line = base_line + body.count("\n", 0, stmt_start + len(decl) - len(decl.lstrip()))
            add_declaration(decl, record, header, line, fields)
            stmt_start = i + 1
        elif c == ":" and re.fullmatch(r"\s*(public|private|protected)\s*", body[stmt_start:i]):
            stmt_start = i + 1
        i += 1


def add_declaration(decl, record, header, line, fields):
    text = " ".join(decl.split())
    if not text or SKIP_DECL.match(text) or "(" in text.split("=")[0] and not re.search(r"\(\s*\*", text):
        return
    text = re.sub(r"\[\[[^\]]*\]\]", "", text)
    text = re.sub(r"__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)", "", text)
    text = re.sub(r"alignas\s*\([^)]*\)", "", text)
    # Function pointer members: `ret (*name)(args)`.
    fp = re.match(r".*\(\s*\*\s*(" + IDENT + r")\s*\)", text)
    if fp:
        fields.append(Field(record, fp.group(1), False, header, line, "*"))
        return
    # Split declarators at top-level commas, then drop default initialisers.
    parts = split_top(text)
    type_text = ""
    for k, part in enumerate(parts):
        part = re.split(r"=|\{", part)[0]
        part = re.sub(r":\s*\d+\s*$", "", part)  # bit-field width
        m = re.search(r"(" + IDENT + r")\s*((?:\[[^\]]*\]\s*)*)$", part.strip())
        if not m:
            continue
        if k == 0 and not re.search(IDENT + r"[\s\*&>]+" + re.escape(m.group(1)) + r"\s*(\[|$)", part.strip()):
            continue  # a lone word is no declaration
        if k == 0:
            type_text = part.strip()[:m.start()]
            type_text = re.sub(r"\b(?:mutable|struct|union)\b", "", type_text)
            declared_type = type_text.replace("*", "").replace("&", "")
        else:
            declared_type = type_text
        pointer = "*" in part[:m.start()] if k else "*" in type_text
        fields.append(Field(record, m.group(1), bool(m.group(2)), header, line,
                            declared_type + ("*" if pointer else "")))


def split_top(text):
    """The parts of a list at its top-level commas."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


def parse_records(root, patterns):
    fields = []
    for pattern in patterns:
        paths = sorted(glob.glob(os.path.join(root, pattern)))
        if not paths:
            raise SystemExit(f"fields_audit: no record header matches {pattern}")
        for path in paths:
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8") as f:
                text = strip_comments_and_strings(f.read())
            pos = 0
            while True:
                m = STRUCT_RE.search(text, pos)
                if not m:
                    break
                open_at = m.end() - 1
                close = matching_brace(text, open_at)
                if m.group(2):
                    line = text.count("\n", 0, open_at + 1) + 1
                    parse_members(text[open_at + 1:close], m.group(2), rel, line, fields)
                pos = close + 1
    return fields


ASSIGN_AFTER = re.compile(r"\s*(?:\[[^\]\n]*\]\s*|(?:\.|->)\s*" + IDENT + r"\s*)*(?:"
                          r"\.\s*(?:store|exchange|fetch_\w+|compare_exchange_\w+|insert|insert_or_assign|emplace|try_emplace|"
                          r"push_back|emplace_back|push_front|emplace_front)\s*\(|=(?!=)|\+=|-=|\*=|/=|%=|&=|\|=|\^=|<<=|>>=|\+\+|--)")
FILL_CALL = re.compile(r"\b(?:memcpy|memset|memmove|std::copy|std::fill|std::fill_n|strcpy|strncpy|snprintf)"
                       r"\s*\(\s*$")


REF_BIND = re.compile(r"(?<!&)&\s*" + IDENT + r"\s*[=:]$")
UNARY_BEFORE = re.compile(r"(?:^|[(,=?:{};!<>|&+\-*/%^~\[]|\breturn)$")


# A write that only clears: the field set to zero, false or null (also through a chain of
# assignments, `a = b = 0`), or bits of it cleared.
CLEARING = re.compile(r"\s*(?:=\s*(?:[\w.\[\]]+(?:->[\w.\[\]]+)*\s*=(?!=)\s*)*"
                      r"(?:0[uU]?|false|nullptr|NULL|\{\s*\}|0x0+[uU]?)\s*[;,)]|&=)")


def object_start(text, start):
    """Where the object expression ends that a member access at `start` applies to: identifiers,
    member accesses and balanced subscripts and calls, walked backwards."""
    k = start
    while k > 0:
        c = text[k - 1]
        if c.isalnum() or c == "_" or c == ".":
            k -= 1
        elif c == ">" and k >= 2 and text[k - 2] == "-":
            k -= 2
        elif c == ":" and k >= 2 and text[k - 2] == ":":
            k -= 2
        elif c in ")]":
            opener = "(" if c == ")" else "["
            depth, j = 0, k - 1
            while j >= 0:
                if text[j] == c:
                    depth += 1
                elif text[j] == opener:
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            if j < 0:
                return k
            k = j
        else:
            break
    return k


REF_PARAM_DECL = re.compile(r"\b(" + IDENT + r")\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*(?:const\s*)?(?:override\s*)?[;{]")
# A lambda kept under a name: `auto name = [captures](parameters)`.
LAMBDA_DECL = re.compile(r"\b(" + IDENT + r")\s*=\s*\[[^\]]*\]\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)")


KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "catch", "static_assert",
            "defined", "assert", "noexcept", "alignas", "typeid"}


def reference_parameters(texts):
    """Functions declared with a reference parameter that is not const: name -> argument indices."""
    found = {}
    for text in texts:
        for m in list(REF_PARAM_DECL.finditer(text)) + list(LAMBDA_DECL.finditer(text)):
            if m.group(1) in KEYWORDS or re.fullmatch(r"\w+_t|int|unsigned|float|double|bool|char|long|short", m.group(1)):
                continue
            params = split_top(m.group(2))
            for k, param in enumerate(params):
                if re.search(r"[\w>*]\s*&\s*\w*\s*(?:=.*)?$", param.strip()) and not re.search(r"\bconst\b", param) \
                        and "&&" not in param:
                    found.setdefault(m.group(1), set()).add(k)
    return found


def call_argument(text, k):
    """(function name, argument index) when the expression starting at k is a whole call argument."""
    depth, commas, j = 0, 0, k - 1
    while j >= 0:
        c = text[j]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            if depth == 0:
                if c != "(":
                    return None
                m = re.search(r"(" + IDENT + r")\s*$", text[max(0, j - 80):j])
                return (m.group(1), commas) if m else None
            depth -= 1
        elif c == "," and depth == 0:
            commas += 1
        elif c == ";" and depth == 0:
            return None
        j -= 1
    return None


def classify(text, names, array_names, aggregate_names, ref_params=None):
    """Yields (name, is_write, line) for every member access of a name in `names`."""
    line_starts = [0] + [i + 1 for i, c in enumerate(text) if c == "\n"]
    for m in re.finditer(r"(\.|->)\s*(" + IDENT + r")\b", text):
        name = m.group(2)
        if name not in names:
            continue
        start, end = m.start(), m.end()
        write = bool(ASSIGN_AFTER.match(text, end))
        k = object_start(text, start)
        lead = text[max(0, k - 80):k].rstrip()
        if lead.endswith("++") or lead.endswith("--"):
            write = True
        if lead.endswith("&") and not lead.endswith("&&") and UNARY_BEFORE.search(lead[:-1].rstrip()):
            write = True
        # Bound to a reference that is not const: `T& r = x.f`, `for (auto& v : x.f)`.
        bind = REF_BIND.search(lead)
        if bind and not re.search(r"\bconst\b", lead[max(lead.rfind(";"), lead.rfind("{"), lead.rfind("(")) + 1:]):
            write = True
        # A record or array member handed whole to a call may be filled by it; any member handed to a
        # reference parameter that is not const is.
        if re.match(r"\s*[,)]", text[end:end + 2]) and re.search(r"[(,]$", lead):
            if name in aggregate_names:
                write = True
            elif ref_params:
                call = call_argument(text, k)
                if call and call[1] in ref_params.get(call[0], ()):
                    write = True
        # Designated initialisers: `{.name = ...` or `, .name = ...`.
        if m.group(1) == "." and k == start and re.search(r"[{,]$", lead) and ASSIGN_AFTER.match(text, end):
            write = True
        if name in array_names and FILL_CALL.search(lead):
            write = True
        line = bisect.bisect_right(line_starts, start)
        if write and CLEARING.match(text, end):
            write = "clear"
        yield name, write, line


def source_files(root, dirs):
    for d in dirs:
        for base, subdirs, files in os.walk(os.path.join(root, d)):
            subdirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(base, f)


def record_initialisers(text, records):
    """Records that an aggregate initialiser with values fills (`R x = {a, b}`, `R t[] = {{...}}`,
    `R{a, b}`): each of their fields counts as written."""
    found = set()
    for m in re.finditer(r"\b(" + IDENT + r")\b(?:\s+(?:const\s+)?" + IDENT + r"\s*(?:\[[^\]]*\])*\s*=)?\s*\{\s*([^\s}])",
                         text):
        declared = re.search(r"\b(?:struct|class|union|enum)\b[^;{}()]*(?:\([^;{}]*\)[^;{}()]*)*$|"
                             r"\b(?:public|private|protected)\s*$", text[max(0, m.start() - 120):m.start()])
        if m.group(1) in records and m.group(2) not in "." and not declared:
            found.add(m.group(1))
    # A function returning R by `return {a, b}`.
    for m in re.finditer(r"\b(" + IDENT + r")\s+[\w:]+\s*\([^;{)]*\)\s*(?:const\s*)?\{", text):
        if m.group(1) in records and m.group(1) not in found:
            close = matching_brace(text, m.end() - 1)
            if re.search(r"\breturn\s*\{\s*[^\s}.]", text[m.end():close]):
                found.add(m.group(1))
    # `R* t` (or `R& t`, `R t[n]`) declared, then `t[i] = {a, b}` or `t = {a, b}`.
    for m in re.finditer(r"\b(" + IDENT + r")\s*[*&]?\s*(" + IDENT + r")\s*(?:\[[^\]]*\])?\s*[,;)=]", text):
        if m.group(1) in records and m.group(1) not in found:
            assign = re.compile(r"(?<![\w.>])" + re.escape(m.group(2)) + r"\s*(?:\[[^\]]*\])*\s*=\s*\{\s*[^\s}.]")
            if assign.search(text, m.end()):
                found.add(m.group(1))
    return found


def member_pointers(text, records):
    """Fields named by a pointer to member (`&R::name`): whoever holds it may write them."""
    found = set()
    for m in re.finditer(r"&\s*(" + IDENT + r")::(" + IDENT + r")\b", text):
        if m.group(2) in records.get(m.group(1), ()):
            found.add(m.group(2))
    return found


def member_initialisers(text, names):
    """Members that a constructor's initialiser list or a member function sets unqualified
    (`: m_x(v)`, `m_x = v`): only the m_ names, so that plain words are not taken for members."""
    found = set()
    for m in re.finditer(r"(?<![\w.>])(m_\w+)\s*(?:\[[^\]]*\]\s*)*(?:\(|\{|=(?!=)|\+=|-=|\|=|&=|\+\+|--)", text):
        if m.group(1) in names:
            found.add(m.group(1))
    return found


def scan(root, dirs, names, array_names, aggregate_names, records, ref_params):
    reads, writes, clears = {}, {}, {}
    for path in source_files(root, dirs):
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = strip_comments_and_strings(f.read())
        for name, write, line in classify(text, names, array_names, aggregate_names, ref_params):
            kind = clears if write == "clear" else writes if write else reads
            kind.setdefault(name, []).append(f"{rel}:{line}")
        for name in member_pointers(text, records):
            writes.setdefault(name, []).append(f"{rel} (pointer to member)")
        for name in member_initialisers(text, names):
            writes.setdefault(name, []).append(f"{rel} (member initialiser)")
        for record in record_initialisers(text, records):
            for name in records[record]:
                writes.setdefault(name, []).append(f"{rel} ({record} initialiser)")
    return reads, writes, clears


def read_allow_list(path):
    entries = {}
    if not path:
        return entries
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            key, _, comment = line.partition("#")
            key, comment = key.strip(), comment.strip()
            words = comment.split()
            kind = words[0].rstrip(":") if words else ""
            if "::" not in key or kind not in KINDS:
                raise SystemExit(f"fields_audit: {path}:{number}: want 'Record::field  # {'|'.join(KINDS)} ...'")
            test = words[1].rstrip(":") if kind == "gpu" and len(words) > 1 else ""
            if kind == "gpu" and not re.fullmatch(IDENT + r"\." + IDENT, test):
                raise SystemExit(f"fields_audit: {path}:{number}: a gpu entry names its test, 'Suite.Name'")
            entries[key] = (kind, number, test)
    return entries


def model_tests(root):
    """The tests (`Suite.Name`) of the files under tests/ that include the GPU model."""
    found = set()
    for path in source_files(root, TEST_DIRS):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if f'#include "{GPU_MODEL_HEADER}"' not in text:
            continue
        for m in re.finditer(r"\bTEST(?:_F|_P)?\s*\(\s*(" + IDENT + r")\s*,\s*(" + IDENT + r")\s*\)", text):
            found.add(f"{m.group(1)}.{m.group(2)}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the source tree")
    parser.add_argument("--allow", help="the allow-list file")
    parser.add_argument("--records", nargs="+", help="record header globs under the root (default: the plug-in's)")
    parser.add_argument("--why", help="list the uses of one field (Record::field) and stop")
    parser.add_argument("--fields", action="store_true", help="list the fields found in the headers and stop")
    args = parser.parse_args()

    fields = parse_records(args.root, args.records or RECORD_HEADERS)
    if args.fields:
        for f in fields:
            print(f"{f.key}\t{f.header}:{f.line}")
        return 0
    names = {f.name for f in fields}
    array_names = {f.name for f in fields if f.array}
    aggregate_names = {f.name for f in fields if f.aggregate}
    records = {}
    for f in fields:
        records.setdefault(f.record, []).append(f.name)
    texts = []
    for path in source_files(args.root, PRODUCT_DIRS + FRAMEWORK_DIRS):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append(strip_comments_and_strings(f.read()))
    ref_params = reference_parameters(texts)
    scan_args = (names, array_names, aggregate_names, records, ref_params)
    product_reads, product_writes, product_clears = scan(args.root, PRODUCT_DIRS, *scan_args)
    if not args.why:
        # The other trees are read only for the fields that product code leaves unwritten.
        unwritten = {n for n in product_reads if n not in product_writes}
        scan_args = (unwritten, array_names & unwritten, aggregate_names & unwritten, records, ref_params)
    # The framework's values count whatever they are: zero is as much its value as any.
    _, framework_writes, framework_clears = scan(args.root, FRAMEWORK_DIRS, *scan_args)
    for name, uses in framework_clears.items():
        framework_writes.setdefault(name, []).extend(uses)
    _, driver_writes, driver_clears = scan(args.root, DRIVER_DIRS, *scan_args)
    for name, uses in driver_clears.items():
        driver_writes.setdefault(name, []).extend(uses)
    _, test_writes, _ = scan(args.root, TEST_DIRS, *scan_args)
    if args.why:
        name = args.why.split("::")[-1]
        for label, table in (("product reads", product_reads), ("product writes", product_writes),
                             ("product clears", product_clears), ("framework writes", framework_writes),
                             ("driver writes", driver_writes), ("test writes", test_writes)):
            print(f"{label}: {' '.join(table.get(name, [])[:12])}")
        return 0
    allow = read_allow_list(args.allow)
    run_on_model = model_tests(args.root) if any(e[0] == "gpu" for e in allow.values()) else set()

    failed = False
    found = set()
    seen = set()
    for f in fields:
        if f.key in seen:
            continue
        seen.add(f.key)
        if f.name not in product_reads or f.name in product_writes:
            continue
        found.add(f.key)
        if f.name in driver_writes:
            writer = "the driver stand-in (" + driver_writes[f.name][0] + ")"
        elif f.name in framework_writes:
            writer = "the framework stand-in (" + framework_writes[f.name][0] + ")"
        elif f.name in test_writes:
            writer = "tests only (" + test_writes[f.name][0] + ")"
        else:
            writer = "nothing"
        entry = allow.get(f.key)
        if entry and entry[0] == "framework" and f.name in framework_writes:
            continue
        if entry and entry[0] == "driver" and f.name in driver_writes:
            continue
        if entry and entry[0] == "gpu" and entry[2] in run_on_model:
            continue
        if entry and entry[0] == "open":
            continue
        failed = True
        why = ""
        if entry and entry[0] == "framework":
            why = " (allowed as the framework's, but the stand-in does not write it)"
        elif entry and entry[0] == "driver":
            why = " (allowed as the kernel driver's, but the driver stand-in does not write it)"
        elif entry and entry[0] == "gpu":
            why = f" (allowed as the GPU's, but {entry[2]} is no test that runs the GPU model)"
        cleared = f", cleared at {product_clears[f.name][0]}" if f.name in product_clears else ""
        print(f"{f.key} ({f.header}:{f.line}): read at {product_reads[f.name][0]}{cleared}, written by {writer}{why}")
    for key, (kind, number, _) in sorted(allow.items()):
        if key not in found:
            failed = True
            print(f"{key}: allow-list line {number} ({kind}) names no finding")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

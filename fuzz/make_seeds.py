#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the frames the tests write
out: STX..ETX literals of the UCP and CIMD2 tests, Hex("...") frames of the
SMPP and SEMA tests, a few CIMD2 frames with their checksums, texts and tables
for the codecs. Regression inputs (files named regression-*) are kept."""
import hashlib, pathlib, re

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"

LITERALS = re.compile(r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)')

def unescape(literal_run):
    out = bytearray()
    for part in re.findall(r'"((?:[^"\\\n]|\\.)*)"', literal_run):
        out += part.encode("latin-1").decode("unicode_escape").encode("latin-1")
    return bytes(out)

def literals(path):
    found = []
    for run in LITERALS.findall(path.read_text(encoding="latin-1")):
        try:
            found.append(unescape(run))
        except UnicodeError:  # a wide literal: no frame
            pass
    return found

def hex_frames(path, least):
    frames = []
    for run in re.findall(r'Hex\(((?:"[^"]*"\s*)+)\)', path.read_text()):
        digits = "".join(re.findall(r'"([^"]*)"', run)).replace(" ", "")
        if re.fullmatch(r"[0-9A-Fa-f]*", digits) and len(digits) % 2 == 0 and len(digits) // 2 >= least:
            frames.append(bytes.fromhex(digits))
    return frames

def cimd2(op, packet, params=()):
    text = "%02d:%03d\t" % (op, packet) + "".join("%03d:%s\t" % p for p in params)
    body = b"\x02" + text.encode("latin-1")
    return body + ("%02X" % (sum(body) & 0xFF)).encode() + b"\x03"

def ucp(trn, kind, op, fields):
    tail = "/%s/%02d/" % (kind, op) + "".join(f + "/" for f in fields)
    text = "%02d/%05d" % (trn, 2 + 1 + 5 + len(tail) + 2) + tail
    return b"\x02" + text.encode("latin-1") + ("%02X" % (sum(text.encode("latin-1")) & 0xFF)).encode() + b"\x03"

def fifty(adc, oadc, scts, mt, msg, **more):
    fields = [""] * 33
    fields[0], fields[1], fields[14], fields[18], fields[20] = adc, oadc, scts, mt, msg
    for index, value in more.items():
        fields[int(index[1:])] = value
    return fields

def write(target, seeds):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for seed in dict.fromkeys(seeds):  # in order, once each
        (folder / ("seed-" + hashlib.sha1(seed).hexdigest()[:12])).write_bytes(seed)

tests = root / "tests"
ucp_frames = [
    ucp(1, "O", 52, fifty("123", "456", "220604123015", "3", "48656C6C6F")),
    ucp(2, "O", 52, fifty("123", "10412614190438AB4D", "220604123015", "4", "05000301020148", f32="1", f31="0139")),
    ucp(3, "O", 53, fifty("123", "456", "220604123015", "3", "4D657373616765", f15="0", f16="000", f17="220604123010")),
    ucp(4, "O", 1, ["123", "456", "", "3", "48656C6C6F"]),
    ucp(5, "R", 51, ["A", "", "123:220604123015"]), ucp(6, "R", 51, ["N", "02", "syntax error"]),
    ucp(7, "R", 60, ["A", ""]), ucp(8, "R", 31, ["A", ""]), ucp(9, "R", 31, ["N", "04", ""]),
]
ucp = ucp_frames + [l for f in (tests / "ucp").glob("*.cpp") for l in literals(f) if l.startswith(b"\x02") and b"\x03" in l]
cimd = [l for f in (tests / "cimd2").glob("*.cpp") for l in literals(f) if l.startswith(b"\x02") and b"\x03" in l]
cimd += [
    cimd2(20, 1, [(21, "123"), (23, "456"), (33, "hello _Oa"), (60, "040622123015")]),
    cimd2(20, 3, [(21, "1"), (30, "0"), (32, "4"), (34, "48656C6C6F"), (60, "040622123015")]),
    cimd2(23, 5, [(21, "123"), (60, "040622123015"), (61, "040622123016"), (62, "0"), (63, "4")]),
    cimd2(51, 1), cimd2(53, 1, [(60, "040622123015")]), cimd2(90, 3), cimd2(98, 1, [(900, "2")]),
]
smpp = [f for f in hex_frames(tests / "smpp" / "test_smpp_codec.cpp", 16)]
sema = [f for f in hex_frames(tests / "sema" / "test_sema_codec.cpp", 10)]

write("fuzz_ucp", ucp)
write("fuzz_cimd2", cimd)
write("fuzz_smpp", smpp)
write("fuzz_sema", sema)
# The live target: the first octet picks the driver (0 UCP, 1 CIMD2, 2 SMPP, 3 SEMA).
write("fuzz_live", [bytes([i]) + b"".join(frames[:3]) for i, frames in enumerate((ucp, cimd, smpp, sema))]
      + [bytes([i]) + f for i, frames in enumerate((ucp, cimd, smpp, sema)) for f in frames[:2]])
# The codecs: the first octet picks the routine (top two bits) and its parameters.
texts = [b"Hello world", b"a_b{c}[~]\x80\xa4", b"@\xa3$\xa5\xe8\xe9\x0d", b"0123456789ABCDEF", b"\x05\x00\x03\x01\x02\x01hi"]
tables = [b"[Table1]\n101=0x24\n", b"[Table0]\n064=0xZZ\n", b"[table2]\n000=A\n059=;\n 010 = 065 ; note\n"]
write("fuzz_codecs", [bytes([s]) + t for s in (0x00, 0x05, 0x41, 0x42, 0x43, 0x80) for t in texts]
      + [bytes([0xC0 | i]) + t for i, t in enumerate(tables)])

#!/usr/bin/env python3
"""A second reader of ".binx"/".BIN" record files, written apart from the program's own layout
code, so that the bytes the program writes are checked against the layout and not only against
themselves.

    binx_dump.py FILE   ->  JSON on standard output:
        {"records": [{"version": v, "offset": o, "fields": {...}, "counts": [...],
                      "nonzero_unassigned": [offsets]}],
         "rois": n, "error": text or null}
"""
import json
import struct
import sys

# Field, then (offset, struct format) in versions 8, 7, 6, 5, 4, 3; None when absent.
# Formats: B byte, b7 byte with 7 bits, h/H 16-bit, i/I 32-bit, f float, sN string of N characters.
ROWS = [
    ("unVersion",     [(0, "H"), (0, "H"), (0, "H"), (0, "H"), (0, "H"), (0, "H")]),
    ("nLength",       [(2, "i"), (2, "i"), (2, "i"), (2, "i"), (2, "H"), (2, "h")]),
    ("nPrevious",     [(6, "i"), (6, "i"), (6, "i"), (6, "i"), (4, "H"), (4, "h")]),
    ("nNPoints",      [(10, "i"), (10, "i"), (10, "i"), (10, "i"), (6, "H"), (6, "h")]),
    ("bRecType",      [(14, "B"), None, None, None, None, None]),
    ("snRun",         [(15, "h"), (14, "h"), (14, "h"), (14, "h"), (34, "B"), (34, "B")]),
    ("snSet",         [(17, "h"), (16, "h"), (16, "h"), (16, "h"), (208, "B"), (208, "B")]),
    ("snPosition",    [(19, "h"), (18, "h"), (18, "h"), (18, "h"), (33, "B"), (33, "B")]),
    ("snGrainNumber", [(21, "h"), (20, "h"), (20, "h"), (20, "h"), (210, "h"), (210, "h")]),
    ("snCurveNo",     [(23, "h"), (22, "h"), (22, "h"), (22, "h"), (238, "h"), None]),
    ("snXCoord",      [(25, "h"), (24, "h"), (24, "h"), (24, "h"), (23, "h"), (23, "h")]),
    ("snYCoord",      [(27, "h"), (26, "h"), (26, "h"), (26, "h"), (25, "h"), (25, "h")]),
    ("sSample",       [(29, "s20"), (28, "s20"), (28, "s20"), (28, "s20"), (105, "s20"), (105, "s20")]),
    ("sComment",      [(50, "s80"), (49, "s80"), (49, "s80"), (49, "s80"), (126, "s80"), (126, "s80")]),
    ("snSystemID",    [(131, "h"), (130, "h"), (130, "h"), (130, "h"), (216, "h"), (216, "h")]),
    ("sFName",        [(133, "s100"), (132, "s100"), (132, "s100"), (132, "s100"), (49, "s8"), (49, "s8")]),
    ("sUser",         [(234, "s30"), (233, "s30"), (233, "s30"), (233, "s30"), (58, "s8"), (58, "s8")]),
    ("sTime",         [(265, "s6"), (264, "s6"), (264, "s6"), (264, "s6"), (35, "s6"), (35, "s6")]),
    ("sDate",         [(272, "s6"), (271, "s6"), (271, "s6"), (271, "s6"), (42, "s6"), (42, "s6")]),
    ("bDType",        [(279, "B"), (278, "B"), (278, "B"), (278, "B"), (67, "B"), (67, "B")]),
    ("fBl_Time",      [(280, "f"), (279, "f"), (279, "f"), (279, "f"), (74, "f"), (74, "f")]),
    ("bBl_Unit",      [(284, "B"), (283, "B"), (283, "B"), (283, "B"), (78, "B"), (78, "B")]),
    ("fNorm1",        [(285, "f"), (284, "f"), (284, "f"), (284, "f"), (87, "f"), (87, "f")]),
    ("fNorm2",        [(289, "f"), (288, "f"), (288, "f"), (288, "f"), (91, "f"), (91, "f")]),
    ("fNorm3",        [(293, "f"), (292, "f"), (292, "f"), (292, "f"), (95, "f"), (95, "f")]),
    ("fBg",           [(297, "f"), (296, "f"), (296, "f"), (296, "f"), (99, "f"), (99, "f")]),
    ("snShift",       [(301, "h"), (300, "h"), (300, "h"), (300, "h"), (103, "h"), (103, "h")]),
    ("bTag",          [(303, "B"), (302, "B"), (302, "B"), (302, "B"), (209, "B"), (209, "B")]),
    ("snGroupNumber", [(304, "h"), (303, "h"), (303, "h"), (303, "h"), (218, "h"), (218, "h")]),
    ("snNextInGroup", [(306, "h"), (305, "h"), (305, "h"), (305, "h"), (220, "h"), (220, "h")]),
    ("lnIntegral1",   [(308, "i"), (307, "i"), (307, "i"), (307, "i"), (222, "i"), (222, "i")]),
    ("lnIntegral2",   [(312, "i"), (311, "i"), (311, "i"), (311, "i"), (226, "i"), (226, "i")]),
    ("lnIntegral3",   [(316, "i"), (315, "i"), (315, "i"), (315, "i"), (230, "i"), (230, "i")]),
    ("lnIntegral4",   [(320, "i"), (319, "i"), (319, "i"), (319, "i"), (234, "i"), (234, "i")]),
    ("bLType",        [(324, "B"), (323, "B"), (323, "B"), (323, "B"), (8, "B"), (8, "B")]),
    ("bLightSource",  [(325, "B"), (324, "B"), (324, "B"), (324, "B"), (207, "B"), (207, "B")]),
    ("fLightPower",   [(326, "f"), (325, "f"), (325, "f"), (325, "f"), (212, "f"), (212, "f")]),
    ("fLow",          [(330, "f"), (329, "f"), (329, "f"), (329, "f"), (9, "f"), (9, "f")]),
    ("fHigh",         [(334, "f"), (333, "f"), (333, "f"), (333, "f"), (13, "f"), (13, "f")]),
    ("fRate",         [(338, "f"), (337, "f"), (337, "f"), (337, "f"), (17, "f"), (17, "f")]),
    ("snTemperature", [(342, "h"), (341, "h"), (341, "h"), (341, "h"), (21, "h"), (21, "h")]),
    ("snMeasTemp",    [(344, "h"), (343, "h"), (343, "h"), (343, "h"), None, None]),
    ("fAn_Temp",      [(346, "f"), (345, "f"), (345, "f"), (345, "f"), (79, "f"), (79, "f")]),
    ("fAn_Time",      [(350, "f"), (349, "f"), (349, "f"), (349, "f"), (83, "f"), (83, "f")]),
    ("snDelay",       [(354, "h"), (353, "h"), (353, "h"), (353, "h"), (27, "h"), (27, "h")]),
    ("snOn",          [(356, "h"), (355, "h"), (355, "h"), (355, "h"), (29, "h"), (29, "h")]),
    ("snOff",         [(358, "h"), (357, "h"), (357, "h"), (357, "h"), (31, "h"), (31, "h")]),
    ("fIRR_Time",     [(360, "f"), (359, "f"), (359, "f"), (359, "f"), (68, "f"), (68, "f")]),
    ("bIRR_Type",     [(364, "B"), (363, "B"), (363, "B"), (363, "B"), (72, "B"), (72, "B")]),
    ("fIRR_DoseRate", [(365, "f"), (364, "f"), (364, "f"), (364, "f"), None, None]),
    ("fDoseRateErr",  [(369, "f"), (368, "f"), (368, "f"), None, None, None]),
    ("nTimeSinceIrr", [(373, "i"), (372, "i"), (372, "i"), (368, "i"), (262, "i"), None]),
    ("fTimeTick",     [(377, "f"), (376, "f"), (376, "f"), (372, "f"), (240, "f"), None]),
    ("nOnTime",       [(381, "i"), (380, "i"), (380, "i"), (376, "i"), (244, "i"), None]),
    ("nStimPeriod",   [(385, "i"), (384, "i"), (384, "i"), (380, "i"), (248, "i"), None]),
    ("bGateEnabled",  [(389, "B"), (388, "B"), (388, "B"), (384, "B"), (252, "b7"), None]),
    ("nGateStart",    [(390, "i"), (389, "i"), (389, "i"), (385, "i"), (253, "i"), None]),
    ("nGateEnd",      [(394, "i"), (393, "i"), (393, "i"), (389, "i"), (257, "i"), None]),
    ("bPTenabled",    [(398, "B"), (397, "B"), (397, "B"), (393, "B"), (261, "b7"), None]),
    ("bDTenabled",    [(399, "B"), (398, "B"), (398, "B"), (394, "B"), None, None]),
    ("fDeadTime",     [(400, "f"), (399, "f"), (399, "f"), (395, "f"), None, None]),
    ("fMaxLPower",    [(404, "f"), (403, "f"), (403, "f"), (399, "f"), None, None]),
    ("fXrfAcqTime",   [(408, "f"), (407, "f"), (407, "f"), (403, "f"), None, None]),
    ("fXrfHV",        [(412, "f"), (411, "f"), (411, "f"), (407, "f"), None, None]),
    ("nXrfCurr",      [(416, "i"), (415, "i"), (415, "i"), (411, "i"), None, None]),
    ("fXrfDTfraction",[(420, "f"), (419, "f"), (419, "f"), (415, "f"), None, None]),
    ("bDtID",         [(424, "B"), (423, "B"), None, None, None, None]),
    ("unFlt1ID",      [(425, "H"), (424, "H"), None, None, None, None]),
    ("unFlt2ID",      [(427, "H"), (426, "H"), None, None, None, None]),
    ("fExNoiseF",     [(429, "f"), (428, "f"), None, None, None, None]),
    ("mMrk1X",        [(433, "f"), None, None, None, None, None]),
    ("mMrk1Y",        [(437, "f"), None, None, None, None, None]),
    ("mMrk2X",        [(441, "f"), None, None, None, None, None]),
    ("mMrk2Y",        [(445, "f"), None, None, None, None, None]),
    ("mMrk3X",        [(449, "f"), None, None, None, None, None]),
    ("mMrk3Y",        [(453, "f"), None, None, None, None, None]),
    ("fExtrStart",    [(457, "f"), None, None, None, None, None]),
    ("fExtrEnd",      [(461, "f"), None, None, None, None, None]),
    ("Digest",        [(499, "I"), None, None, None, None, None]),
    ("ProtectionCode",[(503, "I"), (443, "I"), None, None, None, None]),
]
COLUMN = {8: 0, 7: 1, 6: 2, 5: 3, 4: 4, 3: 5}
SIZE = {8: 507, 7: 447, 6: 447, 5: 423, 4: 272, 3: 272}
# Bytes that carry no field and must be zero: (first, last) inclusive.
UNASSIGNED = {8: [(465, 498)], 7: [(432, 442)], 6: [(423, 446)], 5: [(419, 422)],
              4: [(73, 73), (266, 271)], 3: [(73, 73), (238, 271)]}


def width(fmt):
    if fmt.startswith("s"):
        return 1 + int(fmt[1:])
    return {"B": 1, "b7": 1, "h": 2, "H": 2, "i": 4, "I": 4, "f": 4}[fmt]


def field(buf, off, fmt):
    if fmt.startswith("s"):
        n = min(buf[off], int(fmt[1:]))
        return buf[off + 1:off + 1 + n].decode("latin-1")
    if fmt == "b7":
        return buf[off] & 0x7F
    return struct.unpack_from("<" + fmt, buf, off)[0]


def dump(data):
    out = {"records": [], "rois": 0, "error": None}
    pos = 0
    while pos < len(data):
        if len(data) - pos < 2:
            out["error"] = "truncated version at %d" % pos
            break
        v = struct.unpack_from("<H", data, pos)[0]
        if v not in SIZE:
            out["error"] = "version %d at %d" % (v, pos)
            break
        size = SIZE[v]
        hdr = data[pos:pos + size]
        if len(hdr) < size:
            out["error"] = "truncated header at %d" % pos
            break
        col = COLUMN[v]
        fields = {}
        covered = set()
        for name, cols in ROWS:
            slot = cols[col]
            if slot is None:
                continue
            off, fmt = slot
            fields[name] = field(hdr, off, fmt)
            covered.update(range(off, off + width(fmt)))
        if v == 8 and fields["bRecType"] & 0x80:
            out["rois"] = fields["nNPoints"]
            break
        nonzero = [i for a, b in UNASSIGNED[v] for i in range(a, b + 1) if hdr[i] != 0]
        overlap = [i for a, b in UNASSIGNED[v] for i in range(a, b + 1) if i in covered]
        assert not overlap, "unassigned bytes overlap fields"
        assert len(covered) + sum(b - a + 1 for a, b in UNASSIGNED[v]) == size, "gaps in version %d" % v
        n = fields["nNPoints"]
        counts = list(struct.unpack_from("<%di" % n, data, pos + size))
        out["records"].append({"version": v, "offset": pos, "fields": fields, "counts": counts,
                               "nonzero_unassigned": nonzero})
        if fields["nLength"] <= 0:
            out["error"] = "length %d at %d" % (fields["nLength"], pos)
            break
        pos += fields["nLength"]
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(json.dumps(dump(f.read())))

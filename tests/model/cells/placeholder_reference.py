#!/usr/bin/env python3
"""Reference values of the placeholder number forms "fixed p.d" and "exp p.d".

Computed with the decimal module on the exact binary value of each number (single-precision
values are first rounded to single precision), independently of the C++ code. The output is the
table pasted into placeholder_format_test.cpp; run this script again when cases are added.
"""
import struct
from decimal import Decimal, ROUND_HALF_UP, ROUND_HALF_EVEN


def single(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fixed(x, p, d):
    D = Decimal(x)
    if D == 0:
        return '0' + ('.' + '0' * d if d else '')
    e = D.adjusted() + 1                    # digits before the point (<= 0 below 1)
    keep = min(e + d, p)                    # significant digits kept
    R = D.quantize(Decimal(1).scaleb(e - keep), rounding=ROUND_HALF_UP)
    if R != 0 and R.adjusted() + 1 > p:
        M = D.quantize(Decimal(1).scaleb(D.adjusted() - p + 1), rounding=ROUND_HALF_UP)
        digits = str(abs(M.scaleb(-M.adjusted()).normalize()))  # "1.25" or "1"
        digits = digits.rstrip('0').rstrip('.') if '.' in digits else digits
        ex = M.adjusted()
        sign = '-' if M < 0 else ''
        return sign + digits + 'E' + ('-' if ex < 0 else '') + str(abs(ex)).rjust(d, '0')
    s = format(abs(R), '.%df' % d)
    return ('-' if R < 0 else '') + s


def exp(x, p, d):
    D = Decimal(x)
    if D == 0:
        return '0' + ('.' + '0' * (p - 1) if p > 1 else '') + 'E+' + '0' * d
    M = D.quantize(Decimal(1).scaleb(D.adjusted() - p + 1), rounding=ROUND_HALF_EVEN)
    ex = M.adjusted()
    mant = format(abs(M.scaleb(-ex)), '.%df' % (p - 1))
    sign = '-' if M < 0 else ''
    return sign + mant + 'E' + ('-' if ex < 0 else '+') + str(abs(ex)).rjust(d, '0')


FIXED = [
    # halves (exact in binary) go away from zero
    (0.5, 1, 0), (1.5, 2, 0), (2.5, 3, 0), (-2.5, 3, 0), (12.5, 2, 0), (0.125, 4, 2),
    (0.0625, 4, 3), (2.25, 4, 1), (-0.125, 4, 2), (1000.5, 6, 0),
    # just below a half in binary
    (2.675, 4, 2), (1.005, 4, 2), (0.285, 3, 2),
    # the significant-digit limit
    (123.456, 4, 2), (0.36, 4, 3), (9.96, 2, 1), (99.95, 4, 1), (0.12345, 3, 4),
    # more integer digits than the precision: the exponent form
    (100.0, 2, 0), (1000.0, 3, 2), (99.6, 2, 0), (123456.0, 4, 2), (1250.0, 2, 1), (-100.0, 2, 0),
    (10000.0, 4, 0), (1e20, 3, 0),
    # small values and zero
    (0.0004, 4, 3), (0.0005, 4, 3), (0.00049, 4, 3), (0.0, 4, 2), (0.0, 3, 0), (-0.0001, 4, 3),
    # typical controller values
    (450.0, 3, 0), (5.0, 4, 2), (500.0, 4, 1), (40.0, 6, 3), (90.0, 3, 1), (90.0, 2, 0),
    (30.0, 4, 0), (3600.0, 6, 0), (10.0, 6, 2), (0.4, 4, 3), (1.0 / 6, 4, 3),
    # single-precision fields widened
    (single(0.36), 4, 3), (single(0.1), 4, 2), (single(2.675), 4, 2), (single(58 / 145), 4, 3),
    (single(12.345), 3, 1), (single(0.16), 4, 3),
]

EXP = [
    (0.00025, 5, 2), (single(250e-6), 5, 2), (single(50e-6), 5, 2), (single(51.1e-6), 5, 2),
    (single(249.9e-6), 5, 2), (0.0, 5, 2), (123456.0, 3, 3), (-0.5, 2, 1), (1.0, 1, 0),
]


def c_double(x):
    return repr(float(x))


if __name__ == '__main__':
    print('// fixed p.d')
    for x, p, d in FIXED:
        print('      {%s, %d, %d, "%s"},' % (c_double(x), p, d, fixed(x, p, d)))
    print('// exp p.d')
    for x, p, d in EXP:
        print('      {%s, %d, %d, "%s"},' % (c_double(x), p, d, exp(x, p, d)))

#!/usr/bin/python3
"""Writes examples/sample.bin, a small Z347 product database to try the
converter on: three dozen goods, product groups with a gap in their numbers
and a few discount groups. The same bytes every time.

    /usr/bin/python3 examples/make_sample.py [OUTPUT]
"""
import os
import struct
import sys

HEADER = b"Z347DATA"

# Tax groups А..Д are 0..4; kinds: 0 goods, 1 service, 2 payout.
A, B, V, G, D = range(5)
GOODS, SERVICE, PAYOUT = range(3)


def text(s):
    return s.encode("cp1251") + b"\0"


def good(group, code, batch, barcode, tax, weighed, stock_control,
         no_payout, kind, stock, price, discount_group, name):
    """group: as the sheet shows it (1..100); stock in thousandths, price in
    hundredths."""
    flags = tax | weighed << 3 | stock_control << 4 | no_payout << 5 | kind << 6
    body = struct.pack("<BBBQ", 0, 8, group - 1, code << 20 | batch)
    body += barcode.to_bytes(6, "little")
    body += struct.pack("<BIIB", flags, stock, price, discount_group)
    body += text(name)
    return bytes([len(body) + 1]) + body


def group(number, name):
    """number: as the sheet shows it (1..100)."""
    body = struct.pack("<BB", 1, number - 1) + text(name)
    return bytes([len(body) + 1]) + body


def seconds(days_since_2001, hh=0, mm=0, ss=0):
    return days_since_2001 * 86400 + hh * 3600 + mm * 60 + ss


# Days from 2001-01-01 to the first of some months.
JAN_2015 = 5113
DEC_31_2015 = 5477
JUN_2024 = 8552
SEP_2024 = 8644
JAN_2025 = 8766
DEC_31_2025 = 9130


def discount(number, percent, min_card, max_card, by_dates, by_time,
             by_weekdays, start, end, time_from, time_to, weekdays):
    """number: as the sheet shows it (1..20); percent in hundredths; times in
    minutes after midnight; weekdays: Monday first, 1 or 0."""
    conditions = by_dates | by_time << 1 | by_weekdays << 2
    days = sum(bit << i for i, bit in enumerate(weekdays))
    body = struct.pack("<BBHQQBIIHHB", 2, number - 1, percent, min_card,
                       max_card, conditions, start, end, time_from, time_to,
                       days)
    return bytes([len(body) + 1]) + body


def barcode(n):
    return 4820000000000 + n


GOODS_LIST = [
    # group, code, batch, barcode, tax, weighed, stock control, no payout,
    # kind, stock, price, discount group, name
    (1, 12345, 1, barcode(1), A, 0, 1, 0, GOODS, 1500, 2550, 0, "Хліб"),
    (1, 12346, 1, barcode(2), A, 0, 1, 0, GOODS, 24000, 1890, 0, "Батон нарізний"),
    (1, 12347, 2, barcode(3), A, 0, 1, 0, GOODS, 12000, 3420, 1, "Булочка з маком"),
    (2, 20001, 0, barcode(11), A, 0, 1, 0, GOODS, 36000, 4290, 1, "Молоко 2,5% 0,9 л"),
    (2, 20002, 0, barcode(12), A, 0, 1, 0, GOODS, 18000, 3875, 1, "Кефір 1% 0,9 л"),
    (2, 20003, 3, barcode(13), A, 1, 1, 0, GOODS, 7250, 28990, 1, "Сир твердий"),
    (2, 20004, 0, barcode(14), A, 0, 1, 0, GOODS, 15000, 6950, 0, "Масло вершкове 200 г"),
    (2, 20005, 0, barcode(15), A, 0, 1, 0, GOODS, 20000, 2790, 0, "Йогурт полуничний"),
    (2, 20006, 0, barcode(16), A, 0, 1, 0, GOODS, 10000, 3150, 0, "Сметана 15%"),
    (3, 30001, 0, barcode(21), A, 1, 1, 0, GOODS, 50000, 3290, 2, "Цукор"),
    (3, 30002, 0, barcode(22), A, 0, 1, 0, GOODS, 40000, 2990, 2, "Борошно 2 кг"),
    (3, 30003, 0, barcode(23), A, 0, 1, 0, GOODS, 30000, 5490, 2, "Гречка 1 кг"),
    (3, 30004, 0, barcode(24), A, 0, 1, 0, GOODS, 30000, 4590, 2, "Рис 1 кг"),
    (3, 30005, 0, barcode(25), A, 0, 1, 0, GOODS, 25000, 6790, 2, "Олія соняшникова"),
    (3, 30006, 0, barcode(26), A, 0, 1, 0, GOODS, 45000, 1990, 2, "Макарони"),
    (3, 30007, 0, barcode(27), A, 1, 0, 0, GOODS, 0, 890, 0, "Сіль кухонна"),
    (5, 50001, 0, barcode(31), B, 0, 1, 0, GOODS, 60000, 1890, 0, "Вода мінеральна 1,5 л"),
    (5, 50002, 0, barcode(32), B, 0, 1, 0, GOODS, 24000, 4590, 0, "Сік яблучний 1 л"),
    (5, 50003, 7, barcode(33), V, 0, 1, 1, GOODS, 48000, 3990, 0, "Пиво світле 0,5 л"),
    (5, 50004, 0, barcode(34), B, 0, 1, 0, GOODS, 12000, 9990, 0, "Чай чорний"),
    (5, 50005, 0, barcode(35), B, 0, 1, 0, GOODS, 8000, 21990, 0, "Кава мелена"),
    (6, 60001, 0, barcode(41), A, 1, 1, 0, GOODS, 12500, 27900, 3, "Ковбаса варена"),
    (6, 60002, 0, barcode(42), A, 1, 1, 0, GOODS, 8300, 19900, 3, "Сосиски"),
    (6, 60003, 0, barcode(43), A, 1, 1, 0, GOODS, 21000, 14900, 3, "Курка охолоджена"),
    (6, 60004, 0, barcode(44), A, 1, 1, 0, GOODS, 6400, 24900, 3, "Риба хек"),
    (10, 100001, 0, 0, A, 1, 1, 0, GOODS, 150000, 1490, 0, "Картопля"),
    (10, 100002, 0, 0, A, 1, 1, 0, GOODS, 40000, 1890, 0, "Морква"),
    (10, 100003, 0, 0, A, 1, 1, 0, GOODS, 35000, 1690, 0, "Цибуля ріпчаста"),
    (10, 100004, 0, 0, A, 1, 1, 0, GOODS, 60000, 3490, 0, "Яблука"),
    (10, 100005, 0, 0, A, 1, 1, 0, GOODS, 30000, 5990, 0, "Банани"),
    (10, 100006, 0, 0, A, 1, 1, 0, GOODS, 25000, 6490, 0, "Апельсини"),
    (11, 110001, 0, barcode(61), A, 0, 1, 0, GOODS, 30000, 5990, 4, "Шоколад молочний"),
    (11, 110002, 0, barcode(62), A, 1, 1, 0, GOODS, 9000, 12990, 4, "Цукерки асорті"),
    (11, 110003, 0, barcode(63), A, 0, 1, 0, GOODS, 20000, 3490, 4, "Печиво вівсяне"),
    (12, 120001, 0, barcode(71), D, 0, 0, 0, GOODS, 0, 150, 0, "Пакет"),
    (12, 120002, 0, 0, G, 0, 0, 0, SERVICE, 0, 5000, 0, "Доставка"),
    (12, 120003, 0, 0, D, 0, 0, 0, PAYOUT, 0, 0, 0, "Виплата"),
]

# Numbers as the sheet shows them; 4, 7, 8 and 9 are left out on purpose.
GROUPS = [
    (1, "Хлібобулочні"),
    (2, "Молочні"),
    (3, "Бакалія"),
    (5, "Напої"),
    (6, "М'ясо та риба"),
    (10, "Овочі та фрукти"),
    (11, "Кондитерські"),
    (12, "Інше"),
]

ALL_WEEK = (1, 1, 1, 1, 1, 1, 1)
WORKDAYS = (1, 1, 1, 1, 1, 0, 0)
WEEKEND = (0, 0, 0, 0, 0, 1, 1)

DISCOUNTS = [
    (1, 1000, 1000, 1999, 1, 1, 0, seconds(JAN_2015),
     seconds(DEC_31_2015, 23, 59, 59), 9 * 60, 18 * 60, WORKDAYS),
    (2, 500, 2000, 2999, 0, 0, 0, 0, 0, 0, 0, ALL_WEEK),
    (3, 1500, 3000, 3999, 0, 1, 0, 0, 0, 8 * 60, 11 * 60, ALL_WEEK),
    (5, 2000, 5000, 5999, 1, 0, 1, seconds(JUN_2024),
     seconds(SEP_2024 - 1, 23, 59, 59), 0, 0, WEEKEND),
    (6, 750, 4820000000000, 4829999999999, 1, 1, 1, seconds(JAN_2025),
     seconds(DEC_31_2025, 23, 59, 59), 20 * 60, 23 * 60 + 30, (0, 0, 1, 0, 0, 0, 1)),
]


def database():
    out = bytearray(HEADER)
    for g in GOODS_LIST:
        out += good(*g)
    for number, name in GROUPS:
        out += group(number, name)
    for d in DISCOUNTS:
        out += discount(*d)
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.bin")
    with open(target, "wb") as f:
        f.write(database())


if __name__ == "__main__":
    main()

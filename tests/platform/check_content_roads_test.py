#!/usr/bin/env python3
"""Cases of check_content_roads.py on small source trees of its own making: a
decoder called outside the doors, a road without its door, a door that serves
no road or calls nothing, and the comments and strings that name a decoder
without calling it."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_content_roads  # noqa: E402

SERVICE_TABLE = """
inline constexpr ContentRoad kContentRoads[] = {
    {ContentRoadKind::Body, "body", "gzip", "ReadBody",
     "a bound " "in two pieces"},
};
inline constexpr ContentRoadDoor kContentRoadDoors[] = {
    {"ReadBody", "service/Body.cpp"},
};
inline constexpr const char* kKitDecoderFiles[] = {
    "platform/Kit.cpp",
};
"""
DESKTOP_TABLE = """
inline constexpr DesktopContentRoad kDesktopContentRoads[] = {
    {DesktopContentRoadKind::View, "view", "gzip", "ShowBody (kit::DecodeBodyPrefix)", "a bound"},
};
inline constexpr DesktopContentRoadDoor kDesktopContentRoadDoors[] = {
    {"ShowBody (kit::DecodeBodyPrefix)", "ui/View.cpp"},
};
"""
FILES = {
    "service/assembly/ContentRoads.h": SERVICE_TABLE,
    "ui/model/DesktopContentRoads.h": DESKTOP_TABLE,
    "platform/Kit.cpp": "int DecodeBodyPrefix(int x) { z_stream z; inflateInit2(&z, 31); return inflate(&z, 0); }\n",
    "service/Body.cpp": "int Read() { return kit::DecodeContent(s, \"gzip\"); }\n",
    "ui/View.cpp": "auto d = kit::DecodeBodyPrefix({piece}, coding, 16);\n",
    "ui/Other.cpp": (
        "// inflate(&z, 0) in a comment is no call\n"
        "const char* note = \"BrotliDecoderDecompress( in a string is none\";\n"
        "bool Past() { return meter.inflate(3) || decoder_.inflatesPastKept(); }\n"
    ),
}


class ContentRoadsCheckTest(unittest.TestCase):
    def check(self, changes):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**FILES, **changes}.items():
                if text is None:
                    continue
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            return check_content_roads.check(root)

    def test_the_tree_as_made_passes(self):
        self.assertEqual(self.check({}), [])

    def test_a_decoder_called_outside_the_doors_fails(self):
        cases = {
            "zlib": "void F() { inflateInit2(&z, -15); }\n",
            "brotli": "void F() { BrotliDecoderDecompressStream(s, &a, &b, &c, &d, 0); }\n",
            "zstd": "void F() { ZSTD_decompressStream(ctx, &out, &in); }\n",
            "zstd context": "auto c = ZSTD_createDCtx();\n",
            "the kit's decoder": "auto r = kit::DecompressBytes(data, \"gzip\", 10);\n",
        }
        for name, code in cases.items():
            with self.subTest(name):
                problems = self.check({"ui/Other.cpp": code})
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith("ui/Other.cpp:1: calls the decoder"), problems)

    def test_the_kit_may_call_the_libraries_but_not_be_called_from_elsewhere(self):
        problems = self.check({"platform/Other.cpp": "void F() { inflate(&z, 0); }\n"})
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("platform/Other.cpp:1", problems[0])

    def test_rows_and_doors_bind_each_other(self):
        road_without_door = SERVICE_TABLE.replace(
            "};\ninline constexpr ContentRoadDoor",
            '    {ContentRoadKind::Body, "new", "br", "NewRoad", "b"},\n};\ninline constexpr ContentRoadDoor', 1)
        problems = self.check({"service/assembly/ContentRoads.h": road_without_door})
        self.assertEqual(len(problems), 1, problems)
        self.assertIn('"NewRoad" names no door', problems[0])

        stale_door = DESKTOP_TABLE.replace('"ui/View.cpp"},', '"ui/View.cpp"},\n    {"Gone", "ui/Gone.cpp"},')
        problems = self.check({"ui/model/DesktopContentRoads.h": stale_door})
        self.assertTrue(any('"Gone" (ui/Gone.cpp) serves no road' in p for p in problems), problems)
        self.assertTrue(any("ui/Gone.cpp: named as a door" in p for p in problems), problems)

        problems = self.check({"ui/View.cpp": "int nothing;\n"})
        self.assertEqual(problems, ["ui/View.cpp: named as a door or as the kit's decoder, but calls no decoder"])


if __name__ == "__main__":
    unittest.main()

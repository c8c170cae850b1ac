#!/usr/bin/env python3
"""Prints a workbook's first sheet as JSON: each cell as [type, value] with
type "n" for numbers and "s" for strings, and the column widths."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        value = cell.value
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            cells.append(["n", value])
        elif value is None:
            cells.append(["s", ""])
        else:
            cells.append(["s", str(value)])
    rows.append(cells)
widths = {}
for letter, dim in sheet.column_dimensions.items():
    if dim.width:
        widths[letter] = dim.width
print(json.dumps({"rows": rows, "widths": widths, "formulas": sum(
    1 for row in sheet.iter_rows() for c in row if c.data_type == "f")}))

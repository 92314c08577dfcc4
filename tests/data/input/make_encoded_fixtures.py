"""Writes the input fixtures whose bytes a text editor does not show: UTF-16
as spreadsheets save "Unicode text", line ends of a lone CR, non-breaking
spaces. Run from this folder: python3 make_encoded_fixtures.py. The files
are committed."""

TABLE = "id\tS1\tS2\tS3\n1007_s_at\t7.59\t6.5\t8.25\n1053_at\t5.25\t0.001\t4.5\n" \
        "117_at\t-0.125\t3.75\t2\n121_at\t12\t11.5\t10.125\n"


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


# A spreadsheet's "Unicode text": UTF-16 little-endian with its mark, CR LF.
write("utf16.txt", b"\xff\xfe" + TABLE.replace("\n", "\r\n").encode("utf-16-le"))
write("utf16-no-mark.txt", TABLE.encode("utf-16-le"))
# An old Mac program's CSV: lines end in a lone CR.
write("cr-only.csv", TABLE.replace("\t", ",").replace("\n", "\r").encode())
# Non-breaking spaces around values, and one inside a value.
nbsp = "\u00a0"
write("no-break-spaces.csv",
      f"id,S1,S2\ng1,{nbsp}1.5,2{nbsp}\ng2,3,{nbsp}4{nbsp}\ng3,1,0.5\n".encode())
write("no-break-space-inside.tsv", f"id\tS1\tS2\ng1\t1{nbsp}234\t2\ng2\t3\t4\ng3\t1\t2\n".encode())

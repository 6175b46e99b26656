"""The reference part of docs/python.md, written from the module's docstrings.

    python3 python/reference.py            prints it
    python3 python/reference.py --write    puts it into docs/python.md

The page holds it between the two marker lines; a test holds the page to
the docstrings, so that the two cannot drift apart.
"""

import inspect
import pathlib
import sys

BEGIN = "<!-- reference: written by python/reference.py from the docstrings -->"
END = "<!-- end of reference -->"
PAGE = pathlib.Path(__file__).resolve().parents[1] / "docs" / "python.md"


def _doc(obj):
    return inspect.cleandoc(obj.__doc__ or "")


def reference(nimbo):
    out = []
    functions = [n for n in nimbo.__all__ if inspect.isfunction(getattr(nimbo, n))]
    classes = [n for n in nimbo.__all__ if inspect.isclass(getattr(nimbo, n))]
    out.append("### Functions\n")
    for name in functions:
        f = getattr(nimbo, name)
        out.append("#### `nimbo.%s%s`\n" % (name, inspect.signature(f)))
        out.append(_doc(f) + "\n")
    out.append("### Classes\n")
    for name in classes:
        c = getattr(nimbo, name)
        bases = [b.__name__ for b in c.__bases__ if b is not object]
        out.append("#### `nimbo.%s`%s\n" % (name, " (%s)" % ", ".join(bases) if bases else ""))
        out.append(_doc(c) + "\n")
        for attr, member in vars(c).items():
            if attr.startswith("_") or not inspect.isfunction(member):
                continue
            sig = str(inspect.signature(member)).replace("(self, ", "(").replace("(self)", "()")
            out.append("- `%s%s`: %s\n" % (attr, sig, " ".join(_doc(member).split())))
    return "\n".join(out)


def page_with(text, generated):
    head, _, rest = text.partition(BEGIN + "\n")
    _, _, tail = rest.partition(END)
    return head + BEGIN + "\n\n" + generated + "\n" + END + tail


if __name__ == "__main__":
    # The built package, not the sources beside this script.
    sys.path.pop(0)
    import nimbo

    generated = reference(nimbo)
    if sys.argv[1:] == ["--write"]:
        PAGE.write_text(page_with(PAGE.read_text(), generated))
    else:
        sys.stdout.write(generated)

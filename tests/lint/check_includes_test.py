#!/usr/bin/env python3
"""scripts/check-includes over small trees of three libraries: low <- mid <- high."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'check-includes')

# mid links low PRIVATE, high links mid PUBLIC: high reaches mid only.
LINKS = {
    'low': 'add_library(low STATIC low.cpp)\n',
    'mid': 'add_library(mid STATIC mid.cpp)\ntarget_link_libraries(mid PRIVATE low Qt6::Core)\n',
    'high': '# the top\nadd_library(high STATIC\n  high.cpp)\n'
            'target_link_libraries(high PUBLIC mid)\nadd_executable(tool main.cpp)\n'
            'target_link_libraries(tool PRIVATE high)\n',
}


def tree(root, links, files):
    for folder, text in links.items():
        os.makedirs(os.path.join(root, 'src', folder), exist_ok=True)
        with open(os.path.join(root, 'src', folder, 'CMakeLists.txt'), 'w') as f:
            f.write(text)
    for name, text in files.items():
        with open(os.path.join(root, 'src', name), 'w') as f:
            f.write(text)


def run(links, files):
    with tempfile.TemporaryDirectory() as root:
        tree(root, links, files)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class CheckIncludes(unittest.TestCase):
    def test_cases(self):
        ok = {'low/low.h': '', 'mid/mid.h': '', 'high/high.h': ''}
        cases = [
            # (what, extra links, files, expected lines)
            ('downward includes pass; beside the file, <system> and unknown ones are not ours',
             {}, {'mid/mid.cpp': '#include "low/low.h"\n#include "mid.h"\n#include <vector>\n'
                  '#include "ui_x.h"\n',
                  'high/high.h': '#include "mid/mid.h"\n',
                  'high/main.cpp': '#include "high/high.h"\n#include "mid/mid.h"\n'}, []),
            ('an upward include', {}, {'low/low.cpp': '#include "high/high.h"\n'},
             ['src/low/low.cpp:1: includes "high/high.h" of high, which low does not link']),
            ('a header reaches only through PUBLIC links', {},
             {'mid/mid.h': '\n#include "low/low.h"\n'},
             ['src/mid/mid.h:2: includes "low/low.h" of low, which mid does not link PUBLIC']),
            ("a link's PRIVATE link is not reached", {},
             {'high/high.cpp': '#include "low/low.h"\n',
              'high/main.cpp': '#include "low/low.h"\n'},
             ['src/high/high.cpp:1: includes "low/low.h" of low, which high does not link',
              'src/high/main.cpp:1: includes "low/low.h" of low, which tool does not link']),
            ('libraries that link in a circle', {'low': LINKS['low'] + 'target_link_libraries(low high)\n'},
             {}, ['the libraries link in a circle: high -> mid -> low -> high']),
            ('two libraries in one folder',
             {'low': LINKS['low'] + 'add_library(low2 STATIC other.cpp)\n'}, {},
             ['src/low: two libraries in one folder, low and low2']),
        ]
        for what, links, files, expected in cases:
            with self.subTest(what):
                code, lines = run({**LINKS, **links}, {**ok, **files})
                self.assertEqual(lines, expected)
                self.assertEqual(code, 1 if expected else 0)


if __name__ == '__main__':
    unittest.main()

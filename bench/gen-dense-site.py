#!/usr/bin/env python3
"""gen-dense-site.py OUT [--pages N] [--links L] [--seed S]: the site of
../shared/bench/gen-site.py with every page's links raised to about L
(default 110) by a block of links to other existing pages, so that the links
grow and the URLs do not (10,000 pages of 110 links: 1.1 million links over
the same 10,000 page URLs); SHARED_BENCH names that folder when it is
not ../shared/bench. Deterministic for the same arguments; the
manifest's counts are those of gen-site.py before the extra links, plus
"extra_links"."""
import importlib.util
import json
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(os.environ.get("SHARED_BENCH", os.path.join(HERE, "..", "..", "shared", "bench")),
                   "gen-site.py")

spec = importlib.util.spec_from_file_location("gen_site", GEN)
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)

links = 110
args = sys.argv[1:]
if "--links" in args:
    k = args.index("--links")
    links = int(args[k + 1])
    del args[k:k + 2]
extra_total = 0
original_page = gen.gen_page
HREF = re.compile(r'<a [^>]*href=')


def dense_page(site, i, images, stats):
    global extra_total
    html = original_page(site, i, images, stats)
    missing = links - len(HREF.findall(html))
    if missing <= 0:
        return html
    rng = random.Random(f"dense-{i}")
    block = ['<nav class="more">\n']
    for _ in range(missing):
        j = rng.randrange(site.n)
        block.append(f'<a href="{site.path[j]}">more {j}</a>\n')
    block.append("</nav>\n")
    extra_total += missing
    return html.replace("</main>\n", "</main>\n" + "".join(block), 1)


gen.gen_page = dense_page
sys.argv = [GEN] + args
gen.main()
out = os.path.abspath(args[0]).rstrip("/") + ".manifest.json"
with open(out) as f:
    manifest = json.load(f)
manifest["generator"] = "gen-dense-site.py"
manifest["extra_links"] = extra_total
manifest["links_a_page"] = links
with open(out, "w") as f:
    json.dump(manifest, f, indent=1)
    f.write("\n")
print(f"extra links: {extra_total} (about {links} links a page)")

# The peer of bench_store: Python's json module doing what get_store and save_store do through
# the dispatcher. Get: the store file loaded and the value written as the compact reply text.
# Save: the argument text (as the page sends it, read in before the clock starts) loaded and the
# value written back with sorted keys and an indent of 2. Prints the two times in seconds:
# "<get> <save>".
import json
import sys
import time

source, target = sys.argv[1], sys.argv[2]
start = time.perf_counter()
with open(source, encoding="utf-8") as f:
    value = json.load(f)
reply = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
got = time.perf_counter()

arguments = '{"name":"ip-storage","value":' + reply + "}"
value = reply = None
start_save = time.perf_counter()
value = json.loads(arguments)["value"]
with open(target, "w", encoding="utf-8") as f:
    json.dump(value, f, sort_keys=True, indent=2, ensure_ascii=False)
saved = time.perf_counter()
print(f"{got - start} {saved - start_save}")

# The peer of bench_store: Python's json module reading a store file and writing it back with
# sorted keys and an indent of 2. Prints the two times in seconds: "<load> <dump>".
import json
import sys
import time

source, target = sys.argv[1], sys.argv[2]
start = time.perf_counter()
with open(source, encoding="utf-8") as f:
    value = json.load(f)
loaded = time.perf_counter()
with open(target, "w", encoding="utf-8") as f:
    json.dump(value, f, sort_keys=True, indent=2, ensure_ascii=False)
dumped = time.perf_counter()
print(f"{loaded - start} {dumped - loaded}")

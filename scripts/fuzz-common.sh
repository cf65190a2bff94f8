# Sourced by fuzz-smoke.sh and fuzz-campaign.sh: the fuzz build, and where each target's corpus
# comes from (its area's seeds/, its committed corpus/NAME/, and for campaigns the peer corpora
# its CMakeLists.txt names). ORVALE_FUZZ_BUILD_DIR moves the build (default build-fuzz).
fuzz_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_build_dir=${ORVALE_FUZZ_BUILD_DIR:-$fuzz_top/build-fuzz}
fuzz_peer_corpora=${ORVALE_CORPORA_DIR:-$(dirname "$fuzz_top")/shared/corpora}

# Configures and builds every fuzz_* target with clang; fills the array fuzz_targets.
fuzz_build() {
  "$fuzz_top/scripts/setup-deps.sh"
  cmake -S "$fuzz_top" -B "$fuzz_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVALE_FUZZ=ON -DORVALE_TESTS=OFF -DORVALE_BENCH=OFF \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
  mapfile -t fuzz_targets < <(ninja -C "$fuzz_build_dir" -t targets all |
    sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
  if [ ${#fuzz_targets[@]} -eq 0 ]; then
    echo "fuzz: no fuzz_* targets" >&2
    return 1
  fi
  cmake --build "$fuzz_build_dir" -j"${ORVALE_JOBS:-$(nproc)}" --target "${fuzz_targets[@]}"
}

fuzz_binary() { echo "$fuzz_build_dir/fuzz-bin/$1"; }
# The folder of the target's committed corpus (it may not exist yet).
fuzz_committed_corpus() { cat "$(fuzz_binary "$1").corpus"; }

# fuzz_fill_corpus TARGET FOLDER [peers|seeds-only]: copies the seeds and the committed corpus
# into FOLDER, with "peers" also the peer corpora's files of up to 64 KiB (a larger one slows
# every run and belongs in a test of its own), with "seeds-only" the seeds alone.
fuzz_fill_corpus() {
  local target=$1 folder=$2 binary seeds committed peer
  binary=$(fuzz_binary "$target")
  mkdir -p "$folder"
  if [ -f "$binary.seeds" ]; then
    seeds=$(cat "$binary.seeds")
    [ -d "$seeds" ] && cp -r "$seeds"/. "$folder"/
  fi
  [ "${3:-}" = seeds-only ] && return 0
  committed=$(fuzz_committed_corpus "$target")
  [ -d "$committed" ] && cp -r "$committed"/. "$folder"/
  if [ "${3:-}" = peers ]; then
    for peer in $(cat "$binary.peers"); do
      [ -d "$fuzz_peer_corpora/$peer" ] || continue
      find "$fuzz_peer_corpora/$peer" -type f -size -65537c ! -name '*.md' ! -name '*.json' ! -name 'LICENSE*' \
        ! -name 'COPYING*' ! -name '*.tsv' -print0 |
        while IFS= read -r -d '' file; do cp "$file" "$folder/peer-$(sha1sum "$file" | cut -c1-16)"; done
    done
  fi
}

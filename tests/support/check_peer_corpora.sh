#!/bin/sh
# ctest's test "peer_corpora", which the peer-corpus suites require: without the corpora they read
# (FOLDER and each CORPUS in it, not empty) it says so once, before those suites, instead of a
# hundred decoder failures. In CI it fails (the suites must run there); elsewhere it is skipped,
# and so are the suites, each with the same sentence.
#   check_peer_corpora.sh FOLDER CORPUS...     (ORVALE_CORPORA, when set, names the folder instead)
folder=${ORVALE_CORPORA:-$1}
shift
if [ ! -d "$folder" ]; then
  echo "peer corpora not found at $folder: put shared/ beside the checkout"
  missing=1
else
  for corpus in "$@"; do
    if [ -z "$(ls -A "$folder/$corpus" 2>/dev/null)" ]; then
      echo "peer corpus $corpus not found at $folder/$corpus: put shared/ beside the checkout"
      missing=1
    fi
  done
fi
[ -z "${missing:-}" ] && exit 0
case "${CI:-}" in "" | 0 | false) exit 77 ;; esac
exit 1

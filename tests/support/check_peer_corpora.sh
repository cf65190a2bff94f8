#!/bin/sh
# ctest's test "peer_corpora", which the peer-corpus suites require: without the corpora it says so
# once, before those suites, instead of a hundred decoder failures. In CI it fails (the suites must
# run there); elsewhere it is skipped, and so are the suites, each with the same sentence.
folder=${ORVALE_CORPORA:-$1}
[ -d "$folder" ] && exit 0
echo "peer corpora not found at $folder: put shared/ beside the checkout"
case "${CI:-}" in "" | 0 | false) exit 77 ;; esac
exit 1

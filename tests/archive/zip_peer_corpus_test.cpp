// Other projects' ZIP test archives (Go's archive/zip, libarchive, yauzl): every file gets its
// verdict under this reader's rules. Comments mark where a README's suggestion differs.
#include <gtest/gtest.h>

#include <algorithm>

#include "inflate_helpers.h"
#include "support/peer_corpora.h"
#include "support/temp_dir.h"
#include "zip_test_support.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// One row of the table: an archive and the exact message that extracting it must give. Success is
// a null pointer and not an empty string, so a row's message has to be tested for null before it
// is printed or turned into a std::string.
struct PeerArchive {
  // Two things depend on this form. The first folder must be the corpus's name, since corpus_of
  // cuts it out to ask for that corpus, and the path must be relative, since joining an absolute
  // path to corpora_dir() would drop the corpora folder altogether.
  const char* path;  // under the corpora folder
  const char* message;  // nullptr: success
};

// Short names for the table's second column, so that each row fits on a line with its reason. They
// have to stand above the table that uses them.
const char* const ok = nullptr;
const char* const damaged = message::damaged;
const char* const unsupported = message::unsupported;
const char* const not_archive = message::not_archive;
const char* const unsafe_name = message::unsafe_name;

// One archive a line, its reason beside it.
// clang-format off
const PeerArchive peer_archives[] = {
    {"go-archive-zip/derived/bad-crc32-in-data-descriptor.zip", ok},  // the corrupted CRC is in the data descriptor, which is never read (README: CRC error)
    {"go-archive-zip/derived/crc32-not-streamed-corrupt.zip", damaged},
    {"go-archive-zip/derived/eocd-signatures-70KiB.bin", unsupported},
    {"go-archive-zip/derived/zeros-70KiB.bin", not_archive},
    {"go-archive-zip/from-reader_test/base-offset-plus-overflow.zip", unsupported},
    {"go-archive-zip/from-reader_test/biggest-nested-4GiB-zeros.zip", ok},  // the outer level holds only an archive; the nesting is unpacked below
    {"go-archive-zip/from-reader_test/compressed-directory-jar.zip", ok},
    {"go-archive-zip/from-reader_test/cve-2021-27919-dotdot-test.txt.zip", unsafe_name},
    {"go-archive-zip/from-reader_test/cve-2021-33196-huge-file-count.zip", unsupported},
    {"go-archive-zip/from-reader_test/cve-2021-39293-dir-size-overflow.zip", unsupported},
    {"go-archive-zip/from-reader_test/cve-2021-41772-slash-backslash-names.zip", unsafe_name},
    {"go-archive-zip/from-reader_test/issue10956-bad-zip64-eocd-locator.zip", unsupported},
    {"go-archive-zip/from-reader_test/issue10957-short-lengths.zip", unsafe_name},
    {"go-archive-zip/from-reader_test/issue11146-truncated-data-descriptor.zip", damaged},
    {"go-archive-zip/from-reader_test/issue12449-not-really-zip64.zip", unsafe_name},  // the name is not UTF-8 (Go opens it)
    {"go-archive-zip/from-reader_test/r-recursive-quine.zip", ok},
    {"go-archive-zip/testdata/FuzzReader-enc.zip", ok},
    {"go-archive-zip/testdata/FuzzReader-raw.zip", ok},
    {"go-archive-zip/testdata/comment-truncated.zip", ok},  // the comment length is never checked: the nearest end record wins (Go and the README reject)
    {"go-archive-zip/testdata/crc32-not-streamed.zip", ok},
    {"go-archive-zip/testdata/dd.zip", ok},
    {"go-archive-zip/testdata/dupdir.zip", unsafe_name},  // a/b is a file, and a folder of a/b/c
    {"go-archive-zip/testdata/go-no-datadesc-sig.zip", ok},
    {"go-archive-zip/testdata/go-with-datadesc-sig.zip", ok},
    {"go-archive-zip/testdata/readme.notzip", not_archive},
    {"go-archive-zip/testdata/readme.zip", ok},
    {"go-archive-zip/testdata/subdir.zip", ok},
    {"go-archive-zip/testdata/symlink.zip", ok},  // the link is written as a plain file holding its target
    {"go-archive-zip/testdata/test-badbase.zip", damaged},
    {"go-archive-zip/testdata/test-baddirsz.zip", ok},  // the declared directory size still holds every header (README: reject)
    {"go-archive-zip/testdata/test-prefix.zip", damaged},
    {"go-archive-zip/testdata/test-trailing-junk.zip", ok},
    {"go-archive-zip/testdata/test.zip", ok},
    {"go-archive-zip/testdata/time-22738.zip", ok},
    {"go-archive-zip/testdata/time-7zip.zip", ok},
    {"go-archive-zip/testdata/time-go.zip", ok},
    {"go-archive-zip/testdata/time-infozip.zip", ok},
    {"go-archive-zip/testdata/time-osx.zip", ok},
    {"go-archive-zip/testdata/time-win7.zip", ok},
    {"go-archive-zip/testdata/time-winrar.zip", ok},
    {"go-archive-zip/testdata/time-winzip.zip", ok},
    {"go-archive-zip/testdata/unix.zip", ok},
    {"go-archive-zip/testdata/utf8-7zip.zip", ok},
    {"go-archive-zip/testdata/utf8-infozip.zip", ok},
    {"go-archive-zip/testdata/utf8-osx.zip", ok},
    {"go-archive-zip/testdata/utf8-winrar.zip", ok},
    {"go-archive-zip/testdata/utf8-winzip.zip", ok},
    {"go-archive-zip/testdata/winxp.zip", ok},
    {"go-archive-zip/testdata/zip64-2.zip", unsupported},
    {"go-archive-zip/testdata/zip64.zip", unsupported},
    {"libarchive-zip/files/test_compat_zip_1.zip", ok},
    {"libarchive-zip/files/test_compat_zip_2.zip", ok},
    {"libarchive-zip/files/test_compat_zip_3.zip", ok},
    {"libarchive-zip/files/test_compat_zip_4.zip", ok},
    {"libarchive-zip/files/test_compat_zip_5.zip", ok},
    {"libarchive-zip/files/test_compat_zip_6.zip", ok},
    {"libarchive-zip/files/test_compat_zip_7.xps", ok},
    {"libarchive-zip/files/test_compat_zip_8.zip", ok},
    {"libarchive-zip/files/test_read_data_into_fd_size_exceeds_declared_deflate.zip", damaged},
    {"libarchive-zip/files/test_read_data_into_fd_size_exceeds_declared_stored.zip", damaged},
    {"libarchive-zip/files/test_read_format_zip.zip", damaged},
    {"libarchive-zip/files/test_read_format_zip_7075_utf8_paths.zip", unsafe_name},  // the central name is not UTF-8
    {"libarchive-zip/files/test_read_format_zip_7z_deflate.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_7z_lzma.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_bz2_hang.zip", not_archive},
    {"libarchive-zip/files/test_read_format_zip_bzip2.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_bzip2_multi.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_comment_stored_1.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_comment_stored_2.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_encryption_data.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_encryption_header.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_encryption_partially.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_extra_padding.zip", not_archive},
    {"libarchive-zip/files/test_read_format_zip_filename_cp866.zip", unsafe_name},  // not UTF-8: reported as an unsafe name
    {"libarchive-zip/files/test_read_format_zip_filename_cp932.zip", unsafe_name},  // not UTF-8: reported as an unsafe name
    {"libarchive-zip/files/test_read_format_zip_filename_koi8r.zip", unsafe_name},  // not UTF-8: reported as an unsafe name
    {"libarchive-zip/files/test_read_format_zip_filename_utf8_jp.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_filename_utf8_ru.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_filename_utf8_ru2.zip", unsafe_name},  // its first name is KOI8-R, not UTF-8
    {"libarchive-zip/files/test_read_format_zip_high_compression.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_jar.jar", ok},
    {"libarchive-zip/files/test_read_format_zip_length_at_end.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_lzma.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_lzma_alone_leak.zipx", not_archive},
    {"libarchive-zip/files/test_read_format_zip_lzma_multi.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_lzma_stream_end.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_mac_metadata.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_malformed1.zip", not_archive},
    {"libarchive-zip/files/test_read_format_zip_msdos.zip", unsafe_name},  // def is a file, and a folder of def/foo
    {"libarchive-zip/files/test_read_format_zip_nested.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_nofiletype.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_padded1.zip", damaged},
    {"libarchive-zip/files/test_read_format_zip_padded2.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_padded3.zip", damaged},
    {"libarchive-zip/files/test_read_format_zip_pkware_unix.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_ppmd8.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_ppmd8_aes256_streaming.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_ppmd8_crash_1.zipx", not_archive},
    {"libarchive-zip/files/test_read_format_zip_ppmd8_crash_2.zipx", not_archive},
    {"libarchive-zip/files/test_read_format_zip_ppmd8_multi.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_size_exceeds_declared_deflate.zip", damaged},
    {"libarchive-zip/files/test_read_format_zip_size_exceeds_declared_stored.zip", damaged},
    {"libarchive-zip/files/test_read_format_zip_symlink.zip", ok},  // the link is written as a plain file holding its target
    {"libarchive-zip/files/test_read_format_zip_symlink_unsupported_compression.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_traditional_encryption_data.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_uncompressed_size_off_by_4gib.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_ux.zip", ok},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes128.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_large.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_large_bzip2.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_large_lzma.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_large_ppmd.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_large_xz.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_large_zstd.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_winzip_aes256_stored.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_with_invalid_traditional_eocd.zip", unsupported},
    {"libarchive-zip/files/test_read_format_zip_xz_multi.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_zip64a.zip", ok},  // only the local header carries ZIP64 sizes, and it is never trusted (README: reject)
    {"libarchive-zip/files/test_read_format_zip_zip64b.zip", ok},  // only the local header carries ZIP64 sizes, and it is never trusted (README: reject)
    {"libarchive-zip/files/test_read_format_zip_zipx_lzma_oom.zipx", not_archive},
    {"libarchive-zip/files/test_read_format_zip_zstd.zipx", unsupported},
    {"libarchive-zip/files/test_read_format_zip_zstd_multi.zipx", unsupported},
    {"libarchive-zip/files/test_write_disk_appledouble_zip.zip", ok},
    {"libarchive-zip/files/unzip-test_test_I.zip", ok},
    {"libarchive-zip/files/unzip-test_test_basic.zip", ok},
    {"libarchive-zip/files/unzip-test_test_encrypted.zip", unsupported},
    {"libarchive-zip/files/unzip-test_test_f_new.zip", ok},
    {"libarchive-zip/files/unzip-test_test_f_old.zip", ok},
    {"libarchive-zip/files/unzip-test_test_singlefile.zip", ok},
    {"libarchive-zip/files/unzip-test_test_symlink_1.zip", ok},
    {"libarchive-zip/files/unzip-test_test_symlink_2.zip", ok},
    {"libarchive-zip/files/unzip-test_test_symlink_dotdot.zip", ok},
    {"libarchive-zip/files/unzip-test_test_t_bad.zip", ok},  // the central directory CRCs match the data (README lists it as a CRC lie)
    {"libarchive-zip/files/unzip-test_test_u_new.zip", ok},
    {"libarchive-zip/files/unzip-test_test_u_old.zip", ok},
    {"yauzl/test/failure/End of central directory record signature not found Either not a zip file or file is truncated.zip", not_archive},
    {"yauzl/test/failure/End of central directory record signature not found Either not a zip file or file is truncated_1.zip", not_archive},
    {"yauzl/test/failure/Invalid comment length Expected 1 Found 0 Are there extra bytes at the end of the file Or is the end of central dir signature PK in the com.zip", ok},  // the comment length is never checked (yauzl rejects)
    {"yauzl/test/failure/absolute path C xt.zip", unsafe_name},
    {"yauzl/test/failure/absolute path atxt.zip", unsafe_name},
    {"yauzl/test/failure/compressed uncompressed size mismatch for stored file 2147483647 5.zip", damaged},
    {"yauzl/test/failure/extra field length exceeds extra field buffer size.zip", ok},  // extra fields are skipped, never parsed (yauzl rejects)
    {"yauzl/test/failure/file data overflows file bounds 63 2147483647 308.zip", damaged},
    {"yauzl/test/failure/invalid central directory file header signature 0x1014b50.zip", damaged},
    {"yauzl/test/failure/invalid characters in fileName a txt.zip", ok},  // a backslash separates components: written as a/txt (yauzl rejects)
    {"yauzl/test/failure/invalid code lengths set.zip", damaged},
    {"yauzl/test/failure/invalid local file header signature 0x3034b50.zip", damaged},
    {"yauzl/test/failure/invalid relative path xt.zip", unsafe_name},
    {"yauzl/test/failure/invalid zip64 end of central directory record signature.zip", unsupported},
    {"yauzl/test/failure/multi-disk zip files are not supported found disk number 1.zip", ok},  // disk numbers are not read (yauzl rejects)
    {"yauzl/test/failure/not enough bytes in the stream expected 2048576 got only 1000000.zip", damaged},
    {"yauzl/test/failure/strong encryption is not supported.zip", unsupported},
    {"yauzl/test/failure/too many bytes in the stream expected 82496 got at least 98304.zip", damaged},
    {"yauzl/test/failure/too many length or distance symbols.zip", damaged},
    {"yauzl/test/failure/unexpected EOF.zip", unsupported},
    {"yauzl/test/failure/unsupported compression method 1.zip", unsupported},
    {"yauzl/test/failure/zip64 extended information extra field does not include compressed size.zip", unsupported},
    {"yauzl/test/failure/zip64 extended information extra field does not include relative header offset.zip", unsupported},
    {"yauzl/test/failure/zip64 extended information extra field does not include uncompressed size.zip", unsupported},
    {"yauzl/test/success/NtfsTimestamp.zip", ok},
    {"yauzl/test/success/big-compression.zip", ok},
    {"yauzl/test/success/big-uncompressed.zip", ok},
    {"yauzl/test/success/bogus-compression-method.zip", unsupported},
    {"yauzl/test/success/cygwin-info-zip.zip", ok},
    {"yauzl/test/success/deflate.zip", ok},
    {"yauzl/test/success/directories.zip", ok},
    {"yauzl/test/success/empty.zip", ok},
    {"yauzl/test/success/everything.zip", ok},
    {"yauzl/test/success/linux-info-zip.zip", ok},
    {"yauzl/test/success/sloppy-filenames.zip", ok},
    {"yauzl/test/success/streaming.zip", ok},
    {"yauzl/test/success/traditional-encryption-and-compression.zip", unsupported},
    {"yauzl/test/success/traditional-encryption-and-compression_deprecated.zip", unsupported},
    {"yauzl/test/success/traditional-encryption.zip", unsupported},
    {"yauzl/test/success/traditional-encryption_deprecated.zip", unsupported},
    {"yauzl/test/success/unicode-path-extra-field.zip", unsafe_name},  // a folder's name holds a NUL (yauzl succeeds)
    {"yauzl/test/success/unicode.zip", ok},
    {"yauzl/test/success/unix-epoch.zip", ok},
    {"yauzl/test/success/windows-7-zip.zip", ok},
    {"yauzl/test/success/windows-compressed-folder.zip", ok},
    {"yauzl/test/success/zip64.zip", unsupported},
    {"yauzl/test/wrong-entry-sizes/wrong-entry-sizes.zip", damaged},
};
// clang-format on

void PrintTo(const PeerArchive& a, std::ostream* os) { *os << a.path; }

// The corpus an archive comes from: its path's first folder.
std::string_view corpus_of(const PeerArchive& a) {
  // The view points into the string literal in the table and not into the row, so it stays valid
  // even if the row passed in was a temporary copy.
  const std::string_view path = a.path;
  // For "yauzl/test/success/empty.zip" the first slash is at index 5, which gives "yauzl". A path
  // without a slash would come back whole, because find then returns npos and substr stops at the
  // end.
  return path.substr(0, path.find('/'));
}

// The corpus check sits in SetUp because GoogleTest does not run a test's body once SetUp has
// skipped or failed fatally. GetParam() already holds the row at that point, so each row asks just
// for the corpus it comes from and not for all three.
class ZipPeerCorpus : public ::testing::TestWithParam<PeerArchive> {
 protected:
  void SetUp() override { ORVALE_REQUIRE_PEER_CORPORA(corpus_of(GetParam())); }
};

// A yauzl success case keeps its expected tree beside it; placeholder files keep empty folders in git.
std::vector<std::pair<std::string, std::string>> expected_tree(const fs::path& folder) {
  // Both sides of the later comparison come from tree(), so paths and contents have the same form
  // and order. The removal below keeps the remaining files in that order, which the element by
  // element comparison of the vectors needs.
  auto files = tree(folder);
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const auto& f) {
                               // Only the last component is looked at, so a placeholder is dropped
                               // however deep its folder lies. The folder itself needs no entry:
                               // the comparison is between files.
                               const std::string name = fs::path(f.first).filename().string();
                               // rfind with position 0 can match only at the very start, so this
                               // is a prefix test that does not search the rest of the name. A
                               // file called "x.git_please" would stay in the expected tree.
                               return name.rfind(".git_please", 0) == 0 || name.rfind(".dont_expect", 0) == 0;
                             }),
              files.end());
  return files;
}

// Drops the names and keeps the contents, for a tree whose names cannot be compared. Equal
// contents stay in the list once per file, so a missing or an extra file still shows, but a swap
// of contents between two names does not.
std::vector<std::string> contents(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.second);
  // The files arrive in an order that may depend on their names, and the names are what differs
  // between the two sides. Sorting by content gives both lists one order of their own.
  std::sort(out.begin(), out.end());
  return out;
}

// Each row is unpacked into a fresh folder and judged in steps: first the verdict and its message,
// then, for a success, the number of files on disk, and last the files themselves where the corpus
// supplies an expected tree.
TEST_P(ZipPeerCorpus, GetsItsVerdict) {
  const PeerArchive& a = GetParam();
  const fs::path archive = corpora_dir() / a.path;
  // Without this stop, a file absent from the corpus would look like a wrong verdict of the
  // reader, since an archive that is not there gives a failure message as well.
  ASSERT_TRUE(fs::exists(archive)) << archive;
  TempDir dir;
  const Extraction e = extract(archive, dir / "out");
  EXPECT_EQ(e.ok, a.message == nullptr) << e.message;
  // The message is compared on success too, where it must be empty. The null check comes first
  // because building a std::string from a null pointer is undefined.
  EXPECT_EQ(e.message, a.message ? std::string(a.message) : std::string());
  // A refused archive may have left the members before the failing one on disk, so nothing more is
  // asked of its files. The test goes by the actual result and not by the table, so a row that
  // succeeds against expectation still goes through the checks below.
  if (!e.ok) return;
  // The written list has one entry per member and the disk one file per name. An archive with
  // b.txt, a/c.txt and b.txt again would give 3 against 2, so a row that succeeds with a repeated
  // name would need its own treatment here.
  EXPECT_EQ(e.written.size(), tree(dir / "out").size()) << "every written path is a file, duplicates aside";
  // Turns ".../success/unicode.zip" into ".../success/unicode", the folder that would hold the
  // expected tree. replace_extension changes the path it is called on, hence the copy of the const
  // archive path.
  const fs::path expected = fs::path(archive).replace_extension();
  // In this table only yauzl rows have a parent folder named "success". A row there without a
  // folder beside it ends with the verdict and the count.
  if (archive.parent_path().filename() == "success" && fs::is_directory(expected)) {
    // The checked-out expected names lost their accents in one case; the contents still match.
    if (expected.filename() == "unicode") {
      EXPECT_EQ(contents(tree(dir / "out")), contents(expected_tree(expected)));
    } else if (expected.filename() == "everything") {
      // Its checked-in tree leaves out the thousand empty files a/b/000..999.
      const auto ours = tree(dir / "out");
      // Looks each expected file up as a pair of path and content, so a right name with wrong
      // bytes counts as missing. The order of the two lists plays no part, which matters because
      // ours has many more entries.
      for (const auto& file : expected_tree(expected)) {
        EXPECT_NE(std::find(ours.begin(), ours.end(), file), ours.end()) << file.first;
      }
      // The loop shows that nothing expected is missing, and this count that the surplus is
      // exactly 1000 files. Neither is enough alone: the loop would accept any number of extra
      // files, and the count would accept the wrong ones.
      EXPECT_EQ(ours.size(), expected_tree(expected).size() + 1000);
    } else {
      // The usual case is the strictest: the same paths with the same bytes, nothing missing and
      // nothing extra.
      EXPECT_EQ(tree(dir / "out"), expected_tree(expected));
    }
  }
}

// Each row becomes a test of its own, numbered from 0 by its place in the table:
// Peers/ZipPeerCorpus.GetsItsVerdict/3 is zeros-70KiB.bin. A row added in the middle shifts the
// numbers after it, so the path that PrintTo prints is the lasting way to tell which archive
// failed. The paths cannot serve as test names themselves, since they hold slashes, dots and
// spaces.
INSTANTIATE_TEST_SUITE_P(Peers, ZipPeerCorpus, ::testing::ValuesIn(peer_archives));

// The table checks only the verdict and the file count for the Go archives, which have no expected
// trees that it reads. This test adds the order of the members and the bytes of one of them.
TEST(ZipPeerCorpusContents, GoTestZipHoldsTheGopherPicture) {
  ORVALE_REQUIRE_PEER_CORPORA("go-archive-zip");
  TempDir dir;
  const fs::path folder = corpora_dir() / "go-archive-zip" / "testdata";
  const Extraction e = extract(folder / "test.zip", dir / "out");
  ASSERT_TRUE(e.ok) << e.message;
  // The written list follows the order of the archive's directory and not the alphabet, so
  // test.txt comes first here. Comparing sorted names would hide a change of that order.
  EXPECT_EQ(e.written, (std::vector<std::string>{"test.txt", "gophercolor16x16.png"}));
  // The picture also lies unpacked beside the archive in the corpus, so the reference bytes do not
  // depend on this reader.
  EXPECT_EQ(read_file(dir / "out" / "gophercolor16x16.png"), read_file(folder / "gophercolor16x16.png"));
}

// Unpacking the result would give the same bytes again without end, so one level is all there is
// to check. The archive is its own reference: no separate expected file is needed.
TEST(ZipPeerCorpusContents, QuineHoldsItself) {
  ORVALE_REQUIRE_PEER_CORPORA("go-archive-zip");
  TempDir dir;
  const fs::path archive = corpora_dir() / "go-archive-zip" / "from-reader_test" / "r-recursive-quine.zip";
  const Extraction e = extract(archive, dir / "out");
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(read_file(dir / "out" / "r" / "r.zip"), read_file(archive));
}

// Three levels of nesting around a file of 2^32 - 1 zero bytes declared without ZIP64: each level
// unpacks, and the innermost member is refused by the size rule without being decoded.
TEST(ZipPeerCorpusContents, NestedFourGibZerosStopAtTheSizeRule) {
  ORVALE_REQUIRE_PEER_CORPORA("go-archive-zip");
  TempDir dir;
  // Not const, because each round of the loop replaces it with the archive that the round has just
  // unpacked.
  fs::path archive = corpora_dir() / "go-archive-zip" / "from-reader_test" / "biggest-nested-4GiB-zeros.zip";
  // Rounds 0 and 1 must succeed and yield the next archive, and round 2 must be refused. The fixed
  // bound also ends the test if a round that should fail does not.
  for (int level = 0; level < 3; ++level) {
    // Every level gets a folder of its own, so the archive being read never lies in the folder
    // being written, and a member with the same name as its archive cannot replace it.
    const fs::path out = dir / ("level" + std::to_string(level));
    const Extraction e = extract(archive, out);
    if (!e.ok) {
      // A failure in round 0 or 1 would mean that the nesting itself could not be unpacked, which
      // is a different fault from the one looked for. This is an EXPECT so that the message is
      // reported as well.
      EXPECT_EQ(level, 2);
      // The message tells which check refused the member: a size too large for this reader is
      // unsupported, while data that fails to decode would be damaged.
      EXPECT_EQ(e.message, message::unsupported);
      return;
    }
    // This has to stop the test and not just report, because written[0] is read next and would be
    // out of range for an empty list. More than one file would leave it open which one is the next
    // level.
    ASSERT_EQ(e.written.size(), 1u);
    // The written paths are relative to the destination, so the level's folder goes in front
    // before the next round can open the file.
    archive = out / e.written[0];
  }
  // Reached only if all three rounds succeeded, since the expected refusal returns from inside the
  // loop. Without this line such a run would pass with nothing about the size rule checked.
  ADD_FAILURE() << "the innermost member was unpacked";
}

}  // namespace
}  // namespace orvale::test

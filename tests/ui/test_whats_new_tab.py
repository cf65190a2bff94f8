"""Screenshot runs of the What's new tab: a changelog, a failed check, and nothing at all."""
import unittest

from uiharness.case import WindowTestCase
from uiharness.picture import CHILD_BACKGROUND, MUTED, TEXT
from uiharness.site import game_archive

WHATS_NEW = 1
LONG_NOTE = ("Controllers that were plugged in while the launcher was open now show up at once, "
             "and the list of them stays right after the game starts and ends again")

CHANGELOG = [
    {"title": "1.5.0", "date": "2026-12-01", "notes": ["Faster loading of the harbour", LONG_NOTE]},
    {"title": "1.4.2", "date": "", "notes": ["Fixed the missing subtitles"]},
    {"title": "1.4.0", "date": "2026-10-20"},
]


class WhatsNewTab(WindowTestCase):
    def changelog_panel(self, picture):
        panel = picture.bounds_of(CHILD_BACKGROUND, tolerance=1)
        self.assertIsNotNone(panel, "no changelog panel")
        # The panel fills the rest of the root window inside its 28-pixel side padding.
        self.assertLessEqual(abs(panel.left - 28), 1, panel)
        self.assertLessEqual(abs(panel.right - (820 - 28)), 1, panel)
        self.assertLessEqual(abs(panel.bottom - (540 - 22)), 1, panel)
        return panel

    def test_entries_in_document_order_with_dates_and_wrapped_notes(self):
        url = self.site.publish(game=self.site.entry("1.5.0", game_archive()), changelog=CHANGELOG,
                                channel="changelog")
        # No game version in the header, so "1.5.0" is only the changelog's.
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, url, WHATS_NEW)
        panel = self.changelog_panel(picture)
        first = self.assertLine(picture, "1.5.0")
        self.assertLineColour(picture, "2026-12-01", MUTED)
        self.assertLessEqual(abs(picture.find_line("2026-12-01").box.bottom - first.box.bottom), 4,
                             "the date sits on the title's line")
        harbour = self.assertLineColour(picture, "Faster loading of the harbour", TEXT)
        fixed = self.assertLine(picture, "Fixed the missing subtitles")
        last = self.assertLine(picture, "1.4.0")
        self.assertLessEqual(first.box.top, harbour.box.top)
        self.assertLess(harbour.box.top, fixed.box.top)
        self.assertLess(fixed.box.top, last.box.top)
        self.assertLine(picture, "2026-10-20")
        self.assertNoLine(picture, "Nothing here yet.")
        # The long note breaks onto a second line and keeps 12 pixels (plus the panel's 18-pixel
        # padding) away from the panel's right edge.
        opening = self.assertLine(picture, "Controllers that were plugged in")
        self.assertNoLine(picture, "stays right after the game starts and ends again Controllers")
        rest = picture.find_line("ends again")
        self.assertIsNotNone(rest, picture.text())
        self.assertGreater(rest.box.top, opening.box.top)
        self.assertLessEqual(opening.box.right, panel.right - 18 - 12 + 1)

    def test_failed_check_explains_the_empty_list(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.site.unreachable_url, WHATS_NEW)
        self.changelog_panel(picture)
        self.assertLineColour(picture, "Couldn't load the changelog. Could not reach the update server.",
                              MUTED)

    def test_no_changelog_says_nothing_here_yet(self):
        url = self.site.publish(game=self.site.entry("1.5.0", game_archive()), channel="no-changelog")
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        picture = folder.screenshot(self.x, url, WHATS_NEW)
        self.assertLineColour(picture, "Nothing here yet.", MUTED)

    def test_a_keyed_launcher_shows_only_the_changelog_the_signed_manifest_names(self):
        game = self.site.entry("1.5.0", game_archive())
        unverified = self.site.publish(game=game, changelog=CHANGELOG, channel="unverified", sign=True)
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True, launcher="tests/update/keyed/Launcher")
        picture = folder.screenshot(self.x, unverified, WHATS_NEW)
        self.changelog_panel(picture)
        self.assertLineColour(picture, "The changelog could not be verified.", MUTED)
        self.assertNoLine(picture, "Faster loading of the harbour")
        verified = self.site.publish(game=game, changelog=CHANGELOG, channel="verified", changelog_digest=True,
                                     sign=True)
        picture = folder.screenshot(self.x, verified, WHATS_NEW)
        self.assertLineColour(picture, "Faster loading of the harbour", TEXT)
        self.assertNoLine(picture, "The changelog could not be verified.")

    def test_a_tab_number_out_of_range_leaves_play_open(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.site.unreachable_url, 7)
        self.assertLine(picture, "Game files")
        self.assertNoLine(picture, "Couldn't load the changelog.")


if __name__ == "__main__":
    unittest.main()

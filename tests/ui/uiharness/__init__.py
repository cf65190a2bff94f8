"""Drives the real launcher in a real X server: screenshots, OCR, clicks, a local update server."""

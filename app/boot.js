// Start-up of the page.
document.documentElement.dataset.booted = '1';

// The bundle's entry: the page starts here (see boot.js for the order of things).
import { start } from './boot.js';

start();

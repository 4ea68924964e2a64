// Builds the test copy of the pages; run under the build lock by ensureTestPages.
import { buildTestPagesLocked } from './testPages';

buildTestPagesLocked();

// The module worker the page starts for the memory search's index work (see memoryWork and memoryOffPage).
import { serveMemoryWork, type MemoryPort } from './memoryWork';

serveMemoryWork(self as unknown as MemoryPort);

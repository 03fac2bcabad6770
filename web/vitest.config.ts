import { defineConfig } from 'vitest/config';

// Unit tests cover the framework-free pieces beside each service and screen.
export default defineConfig({
  test: {
    include: ['src/**/*.spec.ts'],
    environment: 'node',
    restoreMocks: true,
  },
});
